// The window's icons and pictures: the desktop's icon theme where it has a fitting icon,
// else the program's own drawings carried as resources (":/pictures/NAME.png").
#pragma once

#include <QIcon>
#include <QPixmap>

// Registers the pictures and language files compiled into the window library; once is
// enough, more calls do nothing.
void InitResources();

// Makes the installed full-colour theme the fall-back when the desktop names none (a bare
// X server or the offscreen platform), so theme icons resolve there too.
void SetUpIconTheme();

// The theme icon themeName when the theme has it drawn for the given size (or scalable),
// else our picture ownName: a theme icon scaled from another size looks blurred and sits
// out of line with its neighbours.
QIcon ThemeIcon(const char* themeName, const char* ownName, int size);
QIcon OwnIcon(const char* ownName);
QIcon ProgramIcon();
QPixmap OwnPicture(const char* ownName);

// Check-box pictures of the current style, for the header's check-all box.
enum class TCheckPicture { Unchecked, Checked, Mixed };
QPixmap CheckPicture(TCheckPicture state);
