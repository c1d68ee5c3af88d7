// The host scheduling of the threads that stand for the machine's hardware and for its interrupt- and
// DPC-level work. On a real computer the hardware never waits for a thread and DPCs run above every thread;
// here they are host threads, which ordinary load, or a program's real-time thread, could keep off a core.
// So while the machine's clock runs in real time they run under the host's FIFO real-time scheduling, above
// the band <avrt.h> gives a program's threads, all on one processor, so that the clock hands its work on to
// the DPC thread without waking another. On the manual clock they are ordinary threads on every processor:
// stepping the clock needs no priority. Where the host refuses real-time scheduling they stay ordinary,
// without a word.
//
// A thread at a machine level must never busy-wait: at FIFO priority it would keep every lower thread off
// its core, the one it waits for included. It blocks in waits, and its spin locks sleep when contended.
#pragma once

#include <pthread.h>
#include <sched.h>

namespace sim {

// Host FIFO priorities: the clock interrupt above the DPCs it queues.
enum class MachineLevel { Dispatch = 20, Clock = 21 };

// Called once by such a thread, on itself, when it starts; the thread keeps its level until the process ends.
void EnterMachineLevel(MachineLevel level);

// A program's real-time thread that waits for the machine's DPCs (a task of <avrt.h>): joining while the
// machine-level threads are raised, it runs on their processor, so that their signal wakes it without waking
// another. Answers whether it moved; `previous` then holds the processors it could run on before, for the
// caller to give back.
bool PlaceOnMachineProcessor(pthread_t thread, cpu_set_t* previous);

// For a program that only steps the manual clock (the main job's tools): keeps the calling thread, and every
// thread created after it, on the processor it runs on now. On the manual clock the machine runs one of its
// threads at a time, handing on to the next and waiting for it; on one processor each hand-on is a switch in
// place, where on several it would wake another processor, which costs a virtual machine far more than the
// work handed on. Answers whether the host took it. Call it first, before the program starts any thread.
bool KeepToOneProcessor();

// Makes the platform act as on a host that does not let the process raise threads to real-time scheduling
// (tests, benchmarks): machine-level threads run as ordinary threads, and joining a multimedia task fails
// (<avrt.h>). Off by default: the host's own answer counts.
void RefuseRealTimeScheduling(bool refuse);
bool RealTimeSchedulingRefused();

}  // namespace sim
