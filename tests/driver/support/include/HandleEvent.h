// Test helper: a kernel event that user mode made and knows by its handle.
#pragma once


#include <ntddk.h>
#include <sim/HandleTable.h>
#include <sim/Object.h>

// An event as user mode makes one, known by its handle.
class HandleEvent {
 public:
  HandleEvent() {
    body_ = sim::CreateObject(&sim::EventObjectType, sizeof(KEVENT), nullptr);
    sim::InitializeEvent(header(), sim::DispatcherType::NotificationEvent, false);
    handle_ = sim::InsertHandle(body_);
  }
  ~HandleEvent() {
    Close();
    sim::DereferenceObject(body_);
  }
  HandleEvent(const HandleEvent&) = delete;
  HandleEvent& operator=(const HandleEvent&) = delete;

  HANDLE handle() const { return handle_; }
  // Whether the event was set since the last look; resets it.
  bool Take() { return sim::ResetEvent(header()) != 0; }
  // The user's handle goes; a kernel reference keeps the event.
  void Close() {
    if (handle_ != nullptr) sim::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  sim::DispatcherHeader* header() { return static_cast<sim::DispatcherHeader*>(body_); }
  void* body_;
  HANDLE handle_;
};
