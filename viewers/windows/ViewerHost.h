// What the viewer windows read and write of the main window, wired once at start-up.
// The windows never include the main window; tests wire their own host.
#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QString>

#include <functional>

namespace tamvik {

struct TViewerHost {
    std::function<QString()> zoomStep;      // text of the zoom step setting
    std::function<QString()> closeFlag;     // "1": close the document in every viewer
    std::function<int()> buildNumber;       // the newest published build
    std::function<QString()> updateAddress; // address of the new setup
    QPointer<QProgressBar> gauge;           // the sign-in panel's gauge
    QPointer<QLabel> status;                // the sign-in status line
    QPointer<QAbstractButton> refreshButton; // the catalogue's refresh button
    std::function<void()> exitProgram;      // ends the program (the exit button)
    // Starts a program detached from this one; returns an error text, empty on success.
    std::function<QString(const QString& program)> startDetached;
    QByteArray updatePublicKey; // 32 bytes; empty: the key built into the program
    QString dataFolder; // the new setup and the view memory; empty: the program's data folder
    QString tempFolder; // temporary lesson files; empty: the program's cache folder
};

TViewerHost& ViewerHost();

} // namespace tamvik
