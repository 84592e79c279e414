#include "plugins/standin/un_MainThreadQueue.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kProcEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A procedure travelling as a posted event: Qt deletes events still queued
// for a receiver that goes, so a dropped procedure never runs.
class TProcEvent final : public QEvent {
 public:
  explicit TProcEvent(std::function<void()> Proc) : QEvent(kProcEvent), Proc(std::move(Proc)) {}
  std::function<void()> Proc;
};

}  // namespace

TMainThreadQueue::TMainThreadQueue() = default;

void TMainThreadQueue::Post(std::function<void()> Proc) {
  QCoreApplication::postEvent(this, new TProcEvent(std::move(Proc)));
}

void TMainThreadQueue::customEvent(QEvent* Event) {
  if (Event->type() == kProcEvent) static_cast<TProcEvent*>(Event)->Proc();
}
