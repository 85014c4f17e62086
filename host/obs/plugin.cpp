// trevo-obs.so: the OBS Studio plugin that holds the trevo source.
#include <obs-module.h>

#include "host/obs/trevo_source.h"

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("trevo-obs", "en-US")

MODULE_EXPORT const char* obs_module_description(void)
{
  return "trevo: the trevo.svp audio visualisation module as a source, drawn from any audio in the scene";
}

bool obs_module_load(void)
{
  trevo::registerTrevoSource();
  return true;
}
