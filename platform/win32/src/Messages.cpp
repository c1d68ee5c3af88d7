// The message queue of each thread: taking messages in the platform's order, posting, sending within and
// across threads, quitting and timers.
#include <algorithm>
#include <optional>

#include "LastError.h"
#include "RemoteWindows.h"
#include "UserState.h"

namespace sim {
namespace {

// The window and range given to GetMessage or PeekMessage; a min and max that are both zero take
// every message.
struct Filter {
  HWND window;
  UINT min;
  UINT max;
};

bool InRange(const Filter& filter, UINT message) {
  return (filter.min == 0 && filter.max == 0) || (message >= filter.min && message <= filter.max);
}

// A null window takes everything, the value -1 takes only messages with no window, and any other
// window takes itself and every window IsChild places under it.
bool ForWindow(const Filter& filter, HWND window) {
  if (filter.window == nullptr) return true;
  if (filter.window == reinterpret_cast<HWND>(-1)) return window == nullptr;
  return window == filter.window || (window != nullptr && IsChild(filter.window, window));
}

bool Matches(const Filter& filter, const MSG& message) {
  return InRange(filter, message.message) && ForWindow(filter, message.hwnd);
}

// The first window of the queue with something to paint, parents before their children.
HWND WindowToPaint(MessageQueue* queue, const Filter& filter) {
  // Walks TopLevelWindows in its order and returns the first window of this queue that is shown,
  // has a non-empty update region and passes the filter.
  for (HWND handle : TopLevelWindows()) {
    Window* window = FindWindowRecord(handle);
    if (window != nullptr && window->queue == queue && !IsRectEmpty(&window->update) && IsShown(*window) &&
        ForWindow(filter, handle))
      return handle;
  }
  return nullptr;
}

// Gives kNever when the queue has no timers, so the caller's wait has no deadline.
Ticks NextTimerDue(MessageQueue* queue) {
  Ticks due = kNever;
  for (const Timer& timer : queue->timers) due = std::min(due, timer.due);
  return due;
}

// Stamps the message with the message clock and the cursor position at the moment it is built.
MSG Stamped(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  POINT cursor;
  GetCursorPos(&cursor);
  return MSG{window, message, wParam, lParam, MessageClock(), cursor};
}

// Takes the next message in the platform's order; false when there is none for the filter.
bool TakeMessage(MessageQueue* queue, const Filter& filter, bool remove, MSG* out) {
  // Messages sent from other threads are answered before any queued one is looked at, and none of
  // them is returned. The order after that is posted, input, quit, paint, then due timers.
  AnswerSentMessages(queue);
  std::optional<QueuedMessage> input;
  {
    UserGuard guard(UserLock());
    // Within each list the first match in arrival order is taken, so a filter can pass over
    // earlier messages and leave them queued.
    auto posted = std::find_if(queue->posted.begin(), queue->posted.end(),
                               [&](const QueuedMessage& m) { return Matches(filter, m.message); });
    if (posted != queue->posted.end()) {
      *out = posted->message;
      if (remove) queue->posted.erase(posted);
    } else if (auto it = std::find_if(queue->input.begin(), queue->input.end(),
                                      [&](const QueuedMessage& m) { return Matches(filter, m.message); });
               it != queue->input.end()) {
      *out = it->message;
      // The input message is copied out so that TakeInput can run after the lock is released.
      if (remove) {
        input = *it;
        queue->input.erase(it);
      }
    } else if (queue->quitPosted && filter.window == nullptr && InRange(filter, WM_QUIT)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, MessageClock(), queue->messagePos};
      // WM_QUIT is made from the quitPosted flag rather than queued, comes only when the filter
      // names no window, and is cleared once removed.
      if (remove) queue->quitPosted = false;
    } else if (HWND paint = InRange(filter, WM_PAINT) ? WindowToPaint(queue, filter) : nullptr) {
      *out = Stamped(paint, WM_PAINT, 0, 0);
    } else {
      // Taking a WM_PAINT changes no state, so it recurs while the window's update region stays
      // non-empty. Among the due timers the one with the earliest due time is chosen.
      Ticks now = Now();
      Timer* due = nullptr;
      for (Timer& timer : queue->timers)
        if (timer.due <= now && InRange(filter, WM_TIMER) && ForWindow(filter, timer.window) &&
            (due == nullptr || timer.due < due->due))
          due = &timer;
      // Nothing queued, painted or due passes the filter.
      if (due == nullptr) return false;
      *out = Stamped(due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->callback));
      // However late it is taken, a timer gives one message and counts its next period from now.
      if (remove) due->due = now + due->interval;
    }
    // Only removal updates what GetMessageTime and GetMessagePos report.
    if (remove) {
      queue->messageTime = out->time;
      queue->messagePos = out->pt;
    }
  }
  // Runs outside the lock, once the message has left the input list.
  if (input) TakeInput(queue, *input);
  return true;
}

// Both callers hold the user lock while the message is appended.
void Post(MessageQueue* queue, const MSG& message) {
  queue->posted.push_back(QueuedMessage{message});
  queue->Wake();
}

}  // namespace

// The procedure is read under the lock but called after the lock is released, so it can make calls
// that take the lock; a window that no longer exists gives 0 and no call.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC procedure;
  {
    UserGuard guard(UserLock());
    Window* window = FindWindowRecord(handle);
    if (window == nullptr) return 0;
    procedure = window->procedure;
  }
  return procedure(handle, message, wParam, lParam);
}

// Drains the sent list one entry at a time, taking each under the lock and running it without the
// lock. Work queued by RunOnWindowThread runs only if its window still exists and answers 0;
// inSend counts the nesting that InSendMessage reports. Marking the entry answered and signalling
// replied under the lock keeps them consistent with the sender's check.
void AnswerSentMessages(MessageQueue* queue) {
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    {
      UserGuard guard(UserLock());
      if (queue->sent.empty()) return;
      sent = queue->sent.front();
      queue->sent.pop_front();
    }
    LRESULT result = 0;
    if (sent->work) {
      if (IsWindow(sent->window)) sent->work();
    } else {
      ++queue->inSend;
      result = CallProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
      --queue->inSend;
    }
    UserGuard guard(UserLock());
    sent->result = result;
    sent->answered = true;
    SetEvent(&sent->replied);
  }
}

// Queues work to run on the thread that owns the window, the next time that thread answers sent
// messages; nothing waits for it, and an unknown window drops it.
void RunOnWindowThread(HWND handle, std::function<void()> work) {
  auto sent = std::make_shared<SentMessage>();
  sent->window = handle;
  sent->work = std::move(work);
  InitializeEvent(&sent->replied, DispatcherType::NotificationEvent, false);
  UserGuard guard(UserLock());
  Window* window = FindWindowRecord(handle);
  if (window == nullptr) return;
  window->queue->sent.push_back(std::move(sent));
  window->queue->Wake();
}

}  // namespace sim

using sim::UserGuard;
using sim::UserLock;

// Returns -1 for a null pointer or for a window that is not this thread's; -1 as the window is the
// thread-message filter and skips that check.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  if (message == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, -1);
  sim::MessageQueue* queue = sim::CurrentQueue();
  if (window != nullptr && window != reinterpret_cast<HWND>(-1)) {
    UserGuard guard(UserLock());
    sim::Window* record = sim::FindWindowRecord(window);
    if (record == nullptr || record->queue != queue) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, -1);
  }
  sim::Filter filter{window, filterMin, filterMax};
  // When nothing matches, sleeps until the queue is woken or the nearest timer falls due, then
  // looks again.
  while (!sim::TakeMessage(queue, filter, true, message)) {
    sim::Ticks due;
    {
      UserGuard guard(UserLock());
      due = sim::NextTimerDue(queue);
    }
    sim::WaitForObject(&queue->wake, due);
  }
  // FALSE only for WM_QUIT, which is still written to message.
  return message->message == WM_QUIT ? FALSE : TRUE;
}

// Never waits; PM_REMOVE decides whether the message is taken off the queue.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (message == nullptr) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  return sim::TakeMessage(sim::CurrentQueue(), sim::Filter{window, filterMin, filterMax}, (remove & PM_REMOVE) != 0,
                          message)
             ? TRUE
             : FALSE;
}

// Peeks with no filter and no removal, so it returns at once if anything is already waiting,
// including a message an earlier peek left in place.
BOOL WaitMessage(void) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  MSG message;
  while (!sim::TakeMessage(queue, sim::Filter{nullptr, 0, 0}, false, &message)) {
    sim::Ticks due;
    {
      UserGuard guard(UserLock());
      due = sim::NextTimerDue(queue);
    }
    sim::WaitForObject(&queue->wake, due);
  }
  return TRUE;
}

// A WM_TIMER with a callback in lParam calls the callback instead of a window procedure; e.g.
// SetTimer(nullptr, 0, 100, proc) makes a thread timer whose messages reach proc here, with the
// message clock as the time.
LRESULT DispatchMessageW(const MSG* message) {
  if (message == nullptr) return 0;
  if (message->message == WM_TIMER && message->lParam != 0) {
    reinterpret_cast<TIMERPROC>(message->lParam)(message->hwnd, WM_TIMER, message->wParam, sim::MessageClock());
    return 0;
  }
  // Other messages with no window have no procedure to run and give 0.
  if (message->hwnd == nullptr) return 0;
  {
    UserGuard guard(UserLock());
    sim::Window* window = sim::FindWindowRecord(message->hwnd);
    if (window == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, LRESULT(0));
    // Only the thread that owns the window may dispatch to it.
    if (window->queue != sim::CurrentQueue()) return sim::FailWith(ERROR_ACCESS_DENIED, LRESULT(0));
  }
  return sim::CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

// A null window posts to this thread's own queue; a local window is tried before a remote one.
BOOL PostMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  if (handle == nullptr) return PostThreadMessageW(GetCurrentThreadId(), message, wParam, lParam);
  {
    UserGuard guard(UserLock());
    if (sim::Window* window = sim::FindWindowRecord(handle)) {
      sim::Post(window->queue, sim::Stamped(handle, message, wParam, lParam));
      return TRUE;
    }
  }
  if (sim::IsRemoteWindow(handle)) return sim::PostRemoteMessage(handle, message, wParam, lParam);
  return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, FALSE);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  // CurrentQueue is called here only for its effect on this thread, before QueueOfThread looks the
  // ID up.
  if (threadId == GetCurrentThreadId()) sim::CurrentQueue();
  UserGuard guard(UserLock());
  sim::MessageQueue* queue = sim::QueueOfThread(threadId);
  if (queue == nullptr) return sim::FailWith(ERROR_INVALID_THREAD_ID, FALSE);
  sim::Post(queue, sim::Stamped(nullptr, message, wParam, lParam));
  return TRUE;
}

// A window of this thread runs its procedure directly, a remote window goes to SendRemoteMessage,
// and a window of another thread has the message queued while the sender waits for the reply. An
// unknown window that is not remote gives 0 with ERROR_INVALID_WINDOW_HANDLE.
LRESULT SendMessageW(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
  sim::MessageQueue* self = sim::CurrentQueue();
  auto sent = std::make_shared<sim::SentMessage>();
  {
    UserGuard guard(UserLock());
    sim::Window* window = sim::FindWindowRecord(handle);
    if (window == nullptr) {
      if (!sim::IsRemoteWindow(handle)) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, LRESULT(0));
    } else if (window->queue != self) {
      sent->window = handle;
      sent->message = message;
      sent->wParam = wParam;
      sent->lParam = lParam;
      sim::InitializeEvent(&sent->replied, sim::DispatcherType::NotificationEvent, false);
      window->queue->sent.push_back(sent);
      window->queue->Wake();
    } else {
      sent = nullptr;
    }
  }
  if (sent == nullptr) return sim::CallProcedure(handle, message, wParam, lParam);
  // Only the cross-thread branch fills in sent->window, so a null window here marks the remote
  // case.
  if (sent->window == nullptr) return sim::SendRemoteMessage(handle, message, wParam, lParam);
  // While it waits, the sender answers what other threads send to it, so two threads that send to each
  // other do not deadlock.
  sim::DispatcherHeader* objects[] = {&sent->replied, &self->wake};
  // The answered flag is read under the lock because the answering thread sets it under the same
  // lock.
  for (;;) {
    sim::AnswerSentMessages(self);
    {
      UserGuard guard(UserLock());
      if (sent->answered) return sent->result;
    }
    // A wake-up taken here for a posted message is not lost: GetMessage looks at the queue before it waits.
    sim::WaitForObjects(2, objects, sim::WaitType::Any, sim::kNever);
  }
}

// Sets a flag rather than queueing, so a second call only replaces the exit code; TakeMessage
// makes WM_QUIT only when no posted or input message matches.
void PostQuitMessage(int exitCode) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  queue->quitPosted = true;
  queue->quitCode = exitCode;
  queue->Wake();
}

DWORD GetMessageTime(void) { return sim::CurrentQueue()->messageTime; }

// x goes into the low word and y into the high word.
LONG GetMessagePos(void) {
  POINT pos = sim::CurrentQueue()->messagePos;
  return MAKELONG(pos.x, pos.y);
}

BOOL InSendMessage(void) { return sim::CurrentQueue()->inSend > 0 ? TRUE : FALSE; }

// Input messages count as mouse-move, mouse-button or key by their range, and only timers already
// due set QS_TIMER. Both halves of the result carry the same bits, masked by flags.
DWORD GetQueueStatus(UINT flags) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  DWORD status = 0;
  if (!queue->posted.empty()) status |= QS_POSTMESSAGE;
  if (!queue->sent.empty()) status |= QS_SENDMESSAGE;
  for (const sim::QueuedMessage& input : queue->input)
    status |= input.message.message >= WM_MOUSEFIRST && input.message.message <= WM_MOUSELAST
                  ? (input.message.message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON)
                  : QS_KEY;
  if (sim::WindowToPaint(queue, sim::Filter{nullptr, 0, 0}) != nullptr) status |= QS_PAINT;
  sim::Ticks now = sim::Now();
  for (const sim::Timer& timer : queue->timers)
    if (timer.due <= now) status |= QS_TIMER;
  return (status & flags) << 16 | (status & flags);
}

// ---- timers ----

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  if (window != nullptr) {
    sim::Window* record = sim::FindWindowRecord(window);
    if (record == nullptr) return sim::FailWith(ERROR_INVALID_WINDOW_HANDLE, UINT_PTR(0));
    if (record->queue != queue) return sim::FailWith(ERROR_ACCESS_DENIED, UINT_PTR(0));
  }
  // The interval is raised to at least USER_TIMER_MINIMUM milliseconds and kept in ticks; each
  // firing reschedules from the moment it is taken.
  sim::Ticks interval = static_cast<sim::Ticks>(std::max<UINT>(elapse, USER_TIMER_MINIMUM)) * sim::kTicksPerMillisecond;
  // A thread timer with id 0 never matches, so it always gets a new id. A window timer with the
  // same window and id is replaced and its due time restarts, and so is a thread timer with a
  // known id.
  auto existing = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const sim::Timer& t) {
    return t.window == window && t.id == id && (window != nullptr || id != 0);
  });
  if (window == nullptr && existing == queue->timers.end()) id = queue->nextThreadTimerId++;
  sim::Timer timer{window, id, interval, sim::Now() + interval, callback};
  if (existing != queue->timers.end()) {
    *existing = timer;
  } else {
    queue->timers.push_back(timer);
  }
  queue->Wake();
  // A window timer with id 0 reports 1, so that success is nonzero.
  return window != nullptr && id == 0 ? 1 : id;
}

// Removes only the timer of this thread's queue with exactly this window and id.
BOOL KillTimer(HWND window, UINT_PTR id) {
  sim::MessageQueue* queue = sim::CurrentQueue();
  UserGuard guard(UserLock());
  auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                         [&](const sim::Timer& t) { return t.window == window && t.id == id; });
  if (it == queue->timers.end()) return sim::FailWith(ERROR_INVALID_PARAMETER, FALSE);
  queue->timers.erase(it);
  return TRUE;
}
