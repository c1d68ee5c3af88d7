// The words of the controls' int results. S_OK (0) is success and the failure codes are negative, as
// everywhere in the framework; 1 says one of the things below, and which one depends on the kind of
// operation that returns it. The signatures stay int: callers and subclasses compare against the value.
//
// Threads: the UI thread, as the controls that return them.
#pragma once

namespace VL {

// A setter or an update found nothing to do: the value was already so, the thing to act on (a row, a
// look, a part, a text) is not there, or a batch update holds the work off. Nothing changed and nothing
// was announced.
inline constexpr int kUnchanged = 1;

// An input handler (a key, a wheel step, a typed character) or a request (a menu item's state) was not
// for this control: the caller passes it on (the parent, the hot keys, the next updater). 0 says it was
// taken.
inline constexpr int kNotHandled = 1;

// A notification handler took the notification: a control's handler chain ends with it. 0 lets the
// chain go on to the next handler.
inline constexpr int kHandled = 1;

// A layout setter (SetAxisLayout, SetAxisLimits) read its rules back other than it was given them: a hook
// or a layout step changed them, or the axis was none and nothing was stored.
inline constexpr int kAdjusted = 1;

// The list box's item-flag setters (SetItemMarked, SetItemBlank) stored the flag; 0 there means no such
// item, the reverse of the words above, as their callers read it.
inline constexpr int kStored = 1;

}  // namespace VL
