// The pictures of the main window's background: the backdrop stretched over
// the whole background and the explanation drawn at its lower left corner.
#pragma once

#include <QImage>

const QImage& BackgroundPicture();
const QImage& ExplanationPicture();
