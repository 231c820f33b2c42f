#pragma once

namespace zorv {

// Operations of the window that hosts a document while long loops run on the
// user-interface thread (loading a report, printing a job). The command line
// and the tests implement it without any window.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;
    // Let pending window messages run once, so that the user's commands
    // (above all an interruption) can act at this point.
    virtual void processPendingMessages() {}
};

} // namespace zorv
