// A range of GL display lists: the first name (-1 until the names are generated on the first compile) and
// how many there are. Compiling one list records the GL commands that follow until glEndList; calling
// replays them.
//
// Threads: the UI thread only, with the renderer's GL context current (the destructor deletes the lists
// only when the current context knows them).
#pragma once

#include <gl/GL.h>

#include "ObjectBase/RCPtr.h"

namespace VL {

class LGLDisplayList : public virtual LRefCountedObject {
 public:
  // A count of 0 gives one shared empty object.
  static RCPtr<LGLDisplayList> Create(int count);

  // Starts compiling list `index`, generating the names first when there are none: 0, or E_FAIL when no
  // names could be had or the context does not know them.
  HRESULT BeginCompile(int index);
  // Calls lists start to start + count - 1: 0, E_FAIL without names or at the first name that is no list,
  // E_INVALIDARG for a range past the lists.
  HRESULT CallLists(int start, int count) const;

  GLuint GetName() const { return name_; }
  int GetCount() const { return count_; }

 protected:
  explicit LGLDisplayList(int count) : count_(count) {}
  ~LGLDisplayList() override;

 private:
  GLuint name_ = GLuint(-1);
  int count_;
};

}  // namespace VL

VL_CLASS_NAME(VL::LGLDisplayList);
