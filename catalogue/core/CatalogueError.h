// The error raised by the catalogue's own code (element lists, tree text, row builds).
#pragma once

#include <QString>
#include <stdexcept>

namespace tamvik::catalogue {

class TCatalogueError : public std::runtime_error {
public:
    explicit TCatalogueError(const QString& message)
        : std::runtime_error(message.toStdString()), FMessage(message) {}
    QString message() const { return FMessage; }

private:
    QString FMessage;
};

} // namespace tamvik::catalogue
