#pragma once
// Every handler of the image view library, by the class that holds it: the view (and so its
// navigator), the handlers it inherits from the platform's control (which run inside the handling
// of a window event, an operation of the view for its frees), the vector layer, the memo editor of
// the vector layer, the transition engine and the I/O and processing components attached to a
// view. Each is of the handler type (TRVHandler, common::THandler), which runs only inside an
// operation of its owner and contains its exception. The ownership tests and the view_ops fuzz target arm
// every entry of this list, and a test compares it with the handler members the headers declare, so a handler
// added to one of these classes is driven at once (or that test names it).
//
// RV_VIEW_HANDLERS(X) expands X(Class, Member) once per handler.
#include "rastova/core/RastovaProc.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/text/RVTextControl.h"
#include "rastova/view/transitions/RVTransitionEffects.h"
#include "rastova/view/vector/RastovaVect.h"

// clang-format off
#define RV_VIEW_HANDLERS(X)                              \
  X(TRastovaView, FOnImageChange)                        \
  X(TRastovaView, FOnViewChange)                         \
  X(TRastovaView, FOnViewChanging)                       \
  X(TRastovaView, FOnPaint)                              \
  X(TRastovaView, FOnZoomIn)                             \
  X(TRastovaView, FOnZoomOut)                            \
  X(TRastovaView, FOnProgress)                           \
  X(TRastovaView, FOnFinishWork)                         \
  X(TRastovaView, FOnDrawBackBuffer)                     \
  X(TRastovaView, FOnLayerNotify)                        \
  X(TRastovaView, FOnSetCursor)                          \
  X(TRastovaView, FOnDShowNewFrame)                      \
  X(TRastovaView, FOnDShowEvent)                         \
  X(TRastovaView, FOnDrawBackground)                     \
  X(TRastovaView, FOnDrawCanvas)                         \
  X(TRastovaView, FOnDrawLayerBox)                       \
  X(TRastovaView, FOnDrawLayerGrip)                      \
  X(TRastovaView, FOnSelectionChanging)                  \
  X(TRastovaView, FOnSelectionChange)                    \
  X(TRastovaView, FOnBeforeSelectionChange)              \
  X(TRastovaView, FOnMouseInSel)                         \
  X(TRastovaView, FOnSaveUndo)                           \
  X(TRastovaView, FOnDrawPolygon)                        \
  X(TRastovaView, FOnMouseInResizingGrip)                \
  X(TRastovaView, FOnSpecialKey)                         \
  X(TRastovaView, FOnVirtualKey)                         \
  X(TRastovaView, FOnViewMouseWheel)                     \
  X(TRastovaVect, OnTextKeyDown)                         \
  X(TRastovaVect, OnActivateTextEdit)                    \
  X(TRastovaVect, OnDeactivateTextEdit)                  \
  X(TRastovaVect, OnSelectObject)                        \
  X(TRastovaVect, OnVectorialChanged)                    \
  X(TRastovaVect, OnBeforeVectorialChanged)              \
  X(TRastovaVect, OnUserSelectObject)                    \
  X(TRastovaVect, OnUserDeselectObject)                  \
  X(TRastovaVect, OnMeasureHint)                         \
  X(TRastovaVect, OnPresentMeasure)                      \
  X(TRastovaVect, OnDragLenEnd)                          \
  X(TRastovaVect, OnNewObject)                           \
  X(TRastovaVect, OnObjectMoveResize)                    \
  X(TRastovaVect, OnObjectClick)                         \
  X(TRastovaVect, OnObjectDblClick)                      \
  X(TRastovaVect, OnObjectOver)                          \
  X(TRastovaVect, OnBeforeDrawObject)                    \
  X(TRastovaVect, OnAfterDrawObject)                     \
  X(TRVTextControl, FOnCursorMoved)                      \
  X(TRVTransitionEffects, FOnTransitionStop)             \
  X(TRVTransitionEffects, FOnTransitionStep)             \
  X(TRVTransitionEffects, FOnTransitionPaint)            \
  X(TRastovaIO, OnProgress)                              \
  X(TRastovaIO, OnFinishWork)                            \
  X(TRastovaIO, OnAcquireBitmap)                         \
  X(TRastovaIO, OnDoPreviews)                            \
  X(TRastovaIO, OnIOPreview)                             \
  X(TRastovaProc, OnProgress)                            \
  X(TRastovaProc, OnFinishWork)                          \
  X(TRastovaProc, OnSaveUndo)                             \
  X(platform::TControl, OnResize)                        \
  X(platform::TControl, OnMouseDown)                     \
  X(platform::TControl, OnMouseMove)                     \
  X(platform::TControl, OnMouseUp)                       \
  X(platform::TControl, OnDblClick)                      \
  X(platform::TControl, OnMouseWheel)                    \
  X(platform::TControl, OnMouseEnter)                    \
  X(platform::TControl, OnMouseLeave)                    \
  X(platform::TControl, OnKeyDown)                       \
  X(platform::TControl, OnKeyUp)                         \
  X(platform::TControl, OnKeyPress)                      \
  X(platform::TControl, OnScroll)                        \
  X(platform::TControl, OnEnter)                         \
  X(platform::TControl, OnExit)                          \
  X(platform::TCustomControl, OnPaint)
// clang-format on

namespace rv {

// The objects whose handlers ArmEveryHandler sets; any may be nullptr. View and Vect may be the
// same vector layer (its view handlers and its own).
struct TRVHandlerTargets {
  TRastovaView* View = nullptr;
  TRastovaVect* Vect = nullptr;
  TRVTextControl* Memo = nullptr;
  TRVTransitionEffects* Transition = nullptr;
  TRastovaIO* IO = nullptr;
  TRastovaProc* Proc = nullptr;
};

namespace handlers_detail {
inline TRastovaView* Target(const TRVHandlerTargets& t, TRastovaView*) { return t.View; }
inline TRastovaVect* Target(const TRVHandlerTargets& t, TRastovaVect*) { return t.Vect; }
inline TRVTextControl* Target(const TRVHandlerTargets& t, TRVTextControl*) { return t.Memo; }
inline TRVTransitionEffects* Target(const TRVHandlerTargets& t, TRVTransitionEffects*) { return t.Transition; }
inline TRastovaIO* Target(const TRVHandlerTargets& t, TRastovaIO*) { return t.IO; }
inline TRastovaProc* Target(const TRVHandlerTargets& t, TRastovaProc*) { return t.Proc; }
// The view's own control handlers.
inline platform::TControl* Target(const TRVHandlerTargets& t, platform::TControl*) { return t.View; }
inline platform::TCustomControl* Target(const TRVHandlerTargets& t, platform::TCustomControl*) {
  return t.View;
}
// The owner of the operation a handler that was set before runs in, inside the armed one: the
// component for a component's handler, else the view.
inline TRVView* ScopeOf(const TRVHandlerTargets& t, TRastovaView* o) { return o ? o : t.View; }
inline TRVView* ScopeOf(const TRVHandlerTargets& t, TRVTextControl*) { return t.View; }
inline TRVView* ScopeOf(const TRVHandlerTargets& t, TRVTransitionEffects*) { return t.View; }
inline TRastovaIO* ScopeOf(const TRVHandlerTargets&, TRastovaIO* o) { return o; }
inline TRastovaProc* ScopeOf(const TRVHandlerTargets&, TRastovaProc* o) { return o; }
// A control's handler runs in the handling of its window event already: the one set before runs
// in no scope of its own.
struct TNoScope {
  void EnterOperation() {}
  void LeaveOperation() {}
};
inline TNoScope* ScopeOf(const TRVHandlerTargets&, platform::TControl*) {
  static TNoScope none;
  return &none;
}

template <class H, class TScope, class TEvent>
void Wrap(H& handler, TScope* scope, const char* name, const TEvent& event) {
  const H before = handler;
  handler = [before, scope, name, event](auto&&... args) {
    event(name);
    before.FireIn(scope, std::forward<decltype(args)>(args)...);
  };
}
}  // namespace handlers_detail

// Sets every handler of RV_VIEW_HANDLERS on the targets to one that calls Event("Class::Member")
// and then the handler that was set before (the view's forwarding to its components stays).
template <class TEvent>
void ArmEveryHandler(const TRVHandlerTargets& Targets, const TEvent& Event) {
  using namespace handlers_detail;
#define RV_ARM_ONE(Class, Member)                                                        \
  if (Class* o = Target(Targets, static_cast<Class*>(nullptr)))                          \
    Wrap(o->Member, ScopeOf(Targets, o), #Class "::" #Member, Event);
  RV_VIEW_HANDLERS(RV_ARM_ONE)
#undef RV_ARM_ONE
}

}  // namespace rv
