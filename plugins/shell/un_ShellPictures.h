// The pictures of the main window's background: the backdrop stretched over
// the whole background and the explanation drawn at its lower left corner.
#pragma once

#include <QImage>

const QImage& BackgroundPicture();
const QImage& ExplanationPicture();
// The banner of the login dialog and the about box (320 x 63).
const QImage& HeaderPicture();
