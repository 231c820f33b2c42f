#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace zorv {

// Base of every failure the program reports. The text is meant for the user
// and is shown by whoever catches it (a message box, stderr); the layers below
// the window never show anything themselves.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A value that does not fit the unsigned or 16-bit quantity it is stored in.
class ERangeError : public Error {
public:
    ERangeError() : Error(QStringLiteral("Chyba rozsahu: hodnota je mimo povoleného rozsahu.")) {}
};

// 32-bit signed arithmetic that overflowed.
class EIntOverflow : public Error {
public:
    EIntOverflow() : Error(QStringLiteral("Pretečenie celočíselnej hodnoty.")) {}
};

} // namespace zorv
