// The tuner's program icon: sliders on a brass plate, drawn in code.
#pragma once

#include <QIcon>

namespace orvandel {

QIcon ProgramIcon();

}  // namespace orvandel
