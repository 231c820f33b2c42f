#pragma once

#include "core/errors.h"

namespace zorv {

// A failure of the printer object (no printer installed, a job that cannot start).
class EPrinter : public Error {
public:
    using Error::Error;
};

// A print job or PDF file that could not be written whole (a full disk); a
// job that ends so is not handed to the printer.
class EJobNotWritten : public EPrinter {
public:
    using EPrinter::EPrinter;
};

// Misuse of the page document (margin or orientation changed while composing...).
class EPagePrinter : public EPrinter {
public:
    using EPrinter::EPrinter;
};

} // namespace zorv
