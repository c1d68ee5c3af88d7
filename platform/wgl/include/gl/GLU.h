// GLU as the system's code sees it: Mesa's, over the OpenGL of <gl/GL.h>.
#pragma once

#include <gl/GL.h>

#include <GL/glu.h>
