#pragma once
// Runs a print job: sheet after sheet of the options' page list, with the copies
// the printer does not make itself, onto any page-by-page target.

#include "PDFPrintOptions.h"
#include "PDFium.h"
#include "SheetLayout.h"

#include <QSize>
#include <QString>

#include <functional>

class QPainter;

// The printer side of a job.
class ISheetPrinter {
public:
    virtual ~ISheetPrinter() = default;
    // Starts the document; false when printing did not start.
    virtual bool BeginDocument() = 0;
    // Starts the next printer page; false when it failed.
    virtual bool NewPage() = 0;
    virtual QPainter *Painter() = 0;
    // Printable area in device pixels and the device's pixels per inch.
    virtual QSize PrintableSize() const = 0;
    virtual double DpiX() const = 0;
    virtual double DpiY() const = 0;
    // Ends the document; abort when the job was cut short. False when it failed.
    virtual bool EndDocument(bool abort) = 0;
    // What went wrong, in one line.
    virtual QString ErrorText() const { return {}; }
};

struct PrintJobResult {
    bool ok = false;
    bool cancelled = false;
    int sheets = 0; // printer pages drawn
    QString error;  // one line; empty when ok
};

struct PrintJobSetup {
    TPDFPrintOptions options; // the job's own copy
    sheet::CopyPlan copies;
    // The sheet lies across the printer's page (the dialog's landscape test).
    bool landscape = false;
    // Called before each printer page with its 0-based number and the total; false cancels.
    std::function<bool(int sheet, int total)> progress;
};

// Prints every sheet; the printer document is ended whatever happens.
PrintJobResult RunPrintJob(ISheetPrinter &printer, IPDFium *pdf, const PrintJobSetup &setup);
