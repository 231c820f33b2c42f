#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace zorv::test {

// Answers the next modal window of type T once it is the active modal
// widget: answer gets it and must close it. Polls, so it also works while a
// modal loop of the code under test runs. fired() tells whether it came.
template <class T> class ModalAnswer {
public:
    explicit ModalAnswer(std::function<void(T *)> answer) : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            T *w = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!w || !w->isVisible())
                return;
            m_timer.stop();
            m_fired = true;
            m_answer(w);
        });
        m_timer.start();
    }
    bool fired() const { return m_fired; }

private:
    std::function<void(T *)> m_answer;
    QTimer m_timer;
    bool m_fired = false;
};

// What a message box said, and the answer given to it.
struct BoxSeen {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers the next message box with the given button and records it.
class BoxAnswer : public ModalAnswer<QMessageBox> {
public:
    explicit BoxAnswer(QMessageBox::StandardButton button)
        : ModalAnswer<QMessageBox>([this, button](QMessageBox *box) {
              seen.text = box->text();
              seen.icon = box->icon();
              seen.buttons = box->standardButtons();
              if (QAbstractButton *d = box->defaultButton())
                  seen.defaultButton = box->standardButton(d);
              box->button(button)->click();
          })
    {
    }
    BoxSeen seen;
};

} // namespace zorv::test
