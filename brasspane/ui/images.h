// Brasspane's pictures, drawn in code: the program icon, the button images in their states, the
// header marks, the pane background, the seem function states and the icon templates.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <filesystem>
#include <string>

namespace brasspane::images {

QIcon ProgramIcon();
// Command buttons: 4100 View, 4200 Attributes, 4300 Copy, 4400 SeemFunc, 4500 NewFolder,
// 4600 Delete, 4800 Edit, 4900 Restart (24 x 24: normal, hot, pressed, disabled); 4700 the
// re-read buttons (16 x 16).
QIcon ButtonIcon(int base);
// Column header marks: 0 none, 1 descending, 2 ascending.
QIcon HeaderIcon(int image);
// Picture 502 (pane background) and 503 (About window background).
QPixmap Picture(int number);
// Row images of the seem functions: 0 no state, 1 bit clear, 2 bit set, 3 heading.
QIcon SeemStateIcon(int state);
// Source list icons.
QIcon FillerIcon();
QIcon DriveIcon(int kind);  // DriveKind as int

// The icon of a template name ("_.mp3", "D", "_.seem", ...), drawn by the kind of file it names.
QPixmap DrawTemplate(const std::string& templateName);
// The template names the program ships in "Templates/".
const std::vector<std::string>& ShippedTemplates();
// Writes the shipped templates as PNG files into `folder`; false on the first failure.
bool WriteTemplates(const std::filesystem::path& folder);

// Icon of a template: the image file Templates/NAME in the program folder when it holds one,
// otherwise the default icon. Cached.
QIcon TemplateIcon(const std::filesystem::path& programFolder, const std::string& templateName);

}  // namespace brasspane::images
