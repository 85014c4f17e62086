// The plug-ins' shared session.
#include "host/plugin/plugin_session.h"

#include "host/plugin/module_path.h"

namespace trevo {
namespace {

VisualiserSettings visualiserSettings(const PluginSettings& settings)
{
  VisualiserSettings v;
  v.gain = settings.gain;
  v.trails = settings.trails;
  v.frameSeconds = settings.rate.seconds();
  return v;
}

}  // namespace

PluginSession::PluginSession(const PluginSettings& settings)
    : visualiser_(
          {pluginModule(settings.module, settings.programsFromPlugin, settings.moduleSetting), ModuleInstance::Private},
          visualiserSettings(settings))
{
  if (!settings.records.empty()) records_.emplace(settings.records);
}

void PluginSession::draw(std::span<const float> left, std::span<const float> right)
{
  visualiser_.render(canvas_.pixels(), canvas_.width(), canvas_.height(), canvas_.width(), left, right);
  if (records_) records_->write(visualiser_.lastRecord());
}

}  // namespace trevo
