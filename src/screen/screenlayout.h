// Everything on the screen but the points: the two raised bars with their
// texts, the title line, the framed plot square and the closing message.
//
// The calls rely on the graphics state carrying over from one to the next,
// and run in this order: drawbanners, drawtitleline, drawplotframe, then,
// after the points, drawclosingmessage.
#pragma once

namespace cgr {

void drawbanners();
void drawtitleline(const char* buffer);
// Leaves colour 7 current, the colour of the closing message.
void drawplotframe(int x1, int y1);
void drawclosingmessage();

}  // namespace cgr
