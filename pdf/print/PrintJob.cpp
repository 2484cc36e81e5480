/*
 * Prints a job sheet by sheet through an ISheetPrinter: JobSheets turns the page list and copy
 * plan into the list position each sheet starts at, each sheet's scale comes from its first page,
 * and DrawSheet paints it. Once BeginDocument succeeds, EndDocument runs after the loop even when
 * drawing throws a std::exception, aborting on cancel or failure, and the printer's own error text
 * is preferred over the generic messages.
 */
#include "PrintJob.h"

#include <QCoreApplication>

#include <exception>

PrintJobResult RunPrintJob(ISheetPrinter &printer, IPDFium *pdf, const PrintJobSetup &setup) {
    PrintJobResult result;
    // A copy, because PageNumber, Rotation and PageScale are rewritten for every sheet.
    TPDFPrintOptions job = setup.options;
    if (!pdf || job.Pages.empty()) {
        result.error = QCoreApplication::translate("TPrintDlg", "There are no pages to print.");
        return result;
    }
    const std::vector<int> sheets = sheet::JobSheets(int(job.Pages.size()), job.PagePerSheet, setup.copies);
    if (!printer.BeginDocument()) {
        result.error = printer.ErrorText();
        if (result.error.isEmpty())
            result.error = QCoreApplication::translate("TPrintDlg", "The printer did not start the document.");
        return result;
    }
    bool failed = false;
    try {
        const QSize size = printer.PrintableSize();
        const QRect area(0, 0, size.width(), size.height());
        // Device pixels per point: a 600 dpi printer gives 600 / 72, about 8.33.
        const double sx = printer.DpiX() / 72.0, sy = printer.DpiY() / 72.0;
        for (size_t i = 0; i < sheets.size(); ++i) {
            if (setup.progress && !setup.progress(int(i), int(sheets.size()))) {
                result.cancelled = true;
                break;
            }
            if (i > 0 && !printer.NewPage()) {
                failed = true;
                break;
            }
            job.PageNumber = sheets[i];
            const int page = job.CurrentPage();
            TPointsSizeF s;
            pdf->GetPageSize(page - 1, s);
            double cx = s.cx, cy = s.cy;
            if (setup.landscape) {
                std::swap(cx, cy);
                job.Rotation = 1;
            } else {
                job.Rotation = 0;
            }
            if ((job.PageSize == psFit || job.PageSize == psShrink) && cx > 0 && cy > 0) {
                // A 612 x 792 point page on a 4800 x 6400 pixel area at 600 dpi gives min(4800 /
                // 5100, 6400 / 6600) = 0.94; Shrink keeps pages that already fit at 1.
                double scale = std::min(area.width() / (sx * cx), area.height() / (sy * cy));
                if (job.PageSize == psShrink)
                    scale = std::min(scale, 1.0);
                job.PageScale = float(scale);
            }
            sheet::DrawSheet(printer.Painter(), pdf, area, job, float(sx), float(sy), true);
            ++result.sheets;
        }
    } catch (const std::exception &e) {
        failed = true;
        result.error = QString::fromLocal8Bit(e.what());
    }
    const bool ended = printer.EndDocument(failed || result.cancelled);
    // EndDocument can fail even after every sheet drew; an error already caught while drawing is
    // kept.
    if ((failed || !ended) && result.error.isEmpty()) {
        result.error = printer.ErrorText();
        if (result.error.isEmpty())
            result.error = QCoreApplication::translate("TPrintDlg", "The printer stopped the document.");
    }
    result.ok = !failed && ended && !result.cancelled;
    return result;
}
