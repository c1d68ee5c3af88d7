/*
 * Owns a run of consecutive GL display-list names and their count. The names are generated on the
 * first compile and deleted with the object, and calls replay a range of them.
 */
#include "Renderer/OpenGL/GLDisplayList.h"

#include <winerror.h>

#include "Renderer/OpenGL/GLPixelImage.h"

namespace VL {

RCPtr<LGLDisplayList> LGLDisplayList::Create(int count) {
  if (count <= 0) {
    // Made once and never freed. With count 0 it never gets names, so compiling or calling it
    // fails.
    static auto* empty = new RCPtr<LGLDisplayList>(new LGLDisplayList(0));
    return *empty;
  }
  return RCPtr<LGLDisplayList>(new LGLDisplayList(count));
}

LGLDisplayList::~LGLDisplayList() {
  if (name_ != GLuint(-1) && glIsList(name_)) {
    glDeleteLists(name_, count_);
    DrainGLErrors();
  }
  name_ = GLuint(-1);
}

HRESULT LGLDisplayList::BeginCompile(int index) {
  if (name_ == GLuint(-1) && count_ > 0) {
    name_ = glGenLists(count_);
    // glGenLists answers 0 when it cannot allocate the names.
    if (name_ == 0) name_ = GLuint(-1);
  }
  if (name_ == GLuint(-1) || !glIsList(name_)) return E_FAIL;
  glNewList(name_ + GLuint(index), GL_COMPILE);
  DrainGLErrors();
  return S_OK;
}

HRESULT LGLDisplayList::CallLists(int start, int count) const {
  if (name_ == GLuint(-1)) return E_FAIL;
  // With 4 lists, start 2 and count 3 reach list 4, which gives E_INVALIDARG.
  if (start < 0 || count < 0 || start + count > count_) return E_INVALIDARG;
  for (int i = start; i < start + count; ++i) {
    if (!glIsList(name_ + GLuint(i))) return E_FAIL;
    glCallList(name_ + GLuint(i));
    DrainGLErrors();
  }
  return S_OK;
}

}  // namespace VL
