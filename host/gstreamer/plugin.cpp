// libgsttrevo.so: the GStreamer plugin that holds the trevovis element.
// GST_PLUGIN_DEFINE names the source package through this define.
#define PACKAGE "trevo"

#include <gst/gst.h>

#include "host/gstreamer/trevovis.h"

namespace {

gboolean initPlugin(GstPlugin* plugin)
{
  return trevo::registerTrevoVis(plugin);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, trevo, "The trevo audio visualisation module as an element",
                  initPlugin, TREVO_VERSION, "MIT/X11", "trevo", "file:///usr/share/doc/trevo/README.md.gz")
