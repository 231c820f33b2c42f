#pragma once

class QCoreApplication;

namespace zorv {

// Makes Qt's own texts Slovak like the rest of the program: installs Qt's
// Slovak translation (qtbase_sk.qm from Qt's translations folder), then ours,
// which adds what Qt's lacks (the standard buttons OK, Cancel, Yes, No, ...
// and parts of the print dialog). Call it right after the application object
// is made, before any widget exists. A missing Qt translation is logged, and
// the program goes on with what it has.
void InstallSlovakTranslations(QCoreApplication &app);

} // namespace zorv
