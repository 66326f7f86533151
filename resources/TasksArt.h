// Pictures of the tasks window, drawn by code: the "TASKS" animation (an
// envelope travelling from a mail server into an inbox tray) and the two
// images of its lists.
#pragma once

#include <QImage>

#include <vector>

// The frames of the "TASKS" animation: 46 frames of 104 x 34 pixels on a
// transparent background, meant to be played in a loop at about 15 frames a
// second.
std::vector<QImage> DrawTasksAnimation();
// 16 x 16 images: the mark of the running task, and the mark of an error row.
QImage DrawRunningTaskImage();
QImage DrawErrorImage();
