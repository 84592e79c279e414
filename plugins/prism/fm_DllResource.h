// The plug-in's own 16 x 16 pictures (the drawing tools' glyphs), drawn once
// on first use with a transparent background.
#pragma once

#include <QImage>

enum : int { kGlyphLine = 0, kGlyphHandLine = 1, kGlyphRectangle = 2, kGlyphDefault = 3 };

// The picture at Index; the default glyph for an index outside the list.
const QImage& DllResourceImage(int Index);
