#pragma once

#include "RenderJob.h"
#include "RenderSettings.h"

#include <string>

/** The warning xqzev-render and xqzev-batch print for a file that passes full scale: the job's
    facts and what on their command line avoids it. Empty when nothing clips. */
std::string clippingWarning(const std::string& input, const RenderJob::Headroom& headroom,
                            RenderSettings::ClipMode clip);
