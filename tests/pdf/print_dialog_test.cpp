// The print dialog over a real document: its controls and start state, page choice,
// sheet navigation, the preview box, and real jobs written to the "PDF file" entry
// and read back with the engine.

#include "PDFiumFrame.h"
#include "PrintDlg.h"
#include "PrintSupport.h"
#include "SheetLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <QPageSetupDialog>
#include <QPdfWriter>

using printtest::Placed;
using printtest::ReadSheets;

namespace {

// Keeps a frame and the print dialog built on it together. The members are destroyed in reverse
// order, so the dialog goes before the frame it was given.
struct Dialog {
    std::unique_ptr<TPDFiumFrame> frame;
    std::unique_ptr<TPrintDlg> dlg;

    // Finds a control by object name and type. A missing or renamed control stops the whole run
    // with qFatal instead of handing back a null pointer to dereference.
    template <class T> T *get(const char *name) const {
        T *w = dlg->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void click(const char *name) const {
        auto *b = get<QAbstractButton>(name); // near the left: radio buttons answer on their label only
        // The x position is the smaller of 8 and half the width, so a button narrower than 16
        // pixels is hit at its middle; a 10-pixel button is clicked at x 5.
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(std::min(8, b->width() / 2), b->height() / 2));
    }
    void choose(const char *combo, const QString &text) const {
        auto *c = get<QComboBox>(combo);
        // findText gives -1 for an entry that is not in the list, and Qt takes index -1 as "no
        // selection", so a misspelt entry clears the combo box rather than failing here.
        c->setCurrentIndex(c->findText(text));
    }
    // The dialog's tabs are plain labels that react to a mouse click, so switching tabs is a click
    // on the label.
    void tab(const char *name) const { QTest::mouseClick(get<QLabel>(name), Qt::LeftButton); }
    void type(const char *edit, const QString &text) const {
        auto *e = get<QLineEdit>(edit);
        // Focus and select-all come first so that the typed keys replace the whole text. The
        // caller reads the options straight after typing, with no focus change in between.
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    QString text(const char *edit) const { return get<QLineEdit>(edit)->text(); }
};

} // namespace

// Each slot opens its own dialog through open(), while initTestCase sets up state shared by all of
// them: the hooks, the locale and the reading engine.
class PrintDialogTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir{QDir::tempPath() + "/print-dialog-test-XXXXXX"};
    // Path of the ten-page numbered document that initTestCase writes into the temporary folder.
    QString m_doc10;
    // A separate engine holding the same ten-page document. ReadSheets uses it to tell which
    // source page appears on each printed sheet.
    IPDFiumPtr m_source;
    // The answer the installed file chooser gives for every print. An empty string stands for "no
    // file chosen".
    QString m_chosenFile;
    // Messages passed to the reporter hook, collected here in place of shown message boxes.
    QStringList m_reports;

    // Loads the file into a 600 x 500 frame, builds and shows the dialog on that frame, and
    // selects the "PDF file" entry. Every print in these tests therefore goes through the file
    // chooser hook.
    Dialog open(const QString &file) {
        Dialog d;
        d.frame = std::make_unique<TPDFiumFrame>();
        d.frame->resize(600, 500);
        d.frame->LoadFromFile(file);
        d.dlg = std::make_unique<TPrintDlg>(d.frame.get());
        d.dlg->show();
        d.choose("cbPrinters", TPrintDlg::PdfFileEntry());
        return d;
    }

    // Inches of the printable area on the paper, for reading printed sheets.
    static QRectF Printable(TPrintDlg &dlg) {
        const QRectF r = dlg.Printer().pageRect(QPrinter::Inch);
        const QRectF paper = dlg.Printer().paperRect(QPrinter::Inch);
        // Moves the printable rectangle so that it is measured from the paper's own top-left
        // corner.
        return r.translated(-paper.topLeft());
    }

private slots:
    void initTestCase() {
        // UK English fixes the decimal point and the texts compared below, such as "21.00 x 29.70
        // cm".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        QVERIFY(m_dir.isValid());
        m_doc10 = m_dir.filePath("ten.pdf");
        // Writes a ten-page document whose pages carry their numbers. ReadSheets uses those
        // numbers to identify pages on printed sheets.
        QVERIFY(printtest::WriteNumberedPdf(m_doc10, 10));
        PDF_Create(PDFIUM_VERSION, m_source);
        QVERIFY(m_source);
        QCOMPARE(m_source->LoadFromFile(m_doc10.toUtf8().constData(), ""), FPDF_ERR_SUCCESS);
        // Both hooks are static and capture this. They are installed once here and stay in place
        // for every slot.
        TPrintDlg::SetFileChooser([this](QWidget *, const QString &) { return m_chosenFile; });
        TPrintDlg::SetReporter([this](QWidget *, const QString &message) { m_reports << message; });
    }

    // Checks every control's value right after opening. It also checks that the global PrintDlg
    // points at the open dialog.
    void startState() {
        Dialog d = open(m_doc10);
        QCOMPARE(d.dlg->windowTitle(), QString("Printer"));
        QCOMPARE(d.dlg->size(), QSize(720, 634));
        QCOMPARE(PrintDlg, d.dlg.get());
        auto *printers = d.get<QComboBox>("cbPrinters");
        QCOMPARE(printers->itemText(printers->count() - 1), QString("PDF file"));
        QCOMPARE(d.get<QSpinBox>("seCopies")->value(), 1);
        QCOMPARE(d.get<QSpinBox>("seCopies")->maximum(), 999);
        QVERIFY(!d.get<QCheckBox>("cbGrouped")->isChecked());
        QVERIFY(d.get<QCheckBox>("cbAnnotations")->isChecked());
        QVERIFY(d.get<QRadioButton>("rbAllPages")->isChecked());
        QVERIFY(!d.get<QLineEdit>("edPages")->isEnabled());
        QCOMPARE(d.text("edPages"), QString("1"));
        QCOMPARE(d.get<QComboBox>("cbOddPages")->currentText(), QString("Even and odd pages"));
        QCOMPARE(d.get<QComboBox>("cbRectoVerso")->currentText(), QString("Off"));
        QVERIFY(d.get<QRadioButton>("rbAuto")->isChecked());
        QVERIFY(d.get<QCheckBox>("cbCenter")->isChecked());
        QVERIFY(!d.get<QCheckBox>("cbGrayscale")->isChecked());
        QVERIFY(d.get<QRadioButton>("rbScale")->isChecked());
        QVERIFY(!d.get<QLineEdit>("edCustomScale")->isEnabled());
        // The combo already shows 2 while the options hold one page per sheet: the Scale tab is
        // active. sheetNavigation shows 2 taking effect once the layout tab is chosen.
        QCOMPARE(d.get<QComboBox>("cbSheets")->currentText(), QString("2"));
        QVERIFY(d.get<QLabel>("tabScale")->font().bold());
        QVERIFY(!d.get<QLabel>("tabPageLayout")->font().bold());
        const TPDFPrintOptions &o = d.dlg->Options();
        QCOMPARE(o.Pages.size(), size_t(10));
        QCOMPARE(o.PagePerSheet, 1);
        QVERIFY(o.Center && o.Annotations && !o.GrayScale);
        // One page per sheet over ten pages gives ten sheets, and the first one is shown.
        QCOMPARE(d.text("edPage"), QString("1/10"));
        QVERIFY(!d.get<QPushButton>("btFirst")->isEnabled());
        QVERIFY(d.get<QPushButton>("btLast")->isEnabled());
        QVERIFY(d.get<QPushButton>("btPrint")->isDefault());
    }

    // The frame's Print shows the dialog modally, owned by the frame, and frees it.
    void frameOpensTheDialogModally() {
        TPDFiumFrame frame;
        frame.LoadFromFile(m_doc10);
        bool seen = false;
        // A zero-delay timer runs only once control is back in an event loop, which here is the
        // loop of the modal dialog opened by Print. Closing whatever modal widget is found keeps
        // the test from hanging.
        QTimer::singleShot(0, this, [&] {
            // Runs inside the dialog's own event loop; whatever is found, the loop is ended.
            (void)QTest::qWaitFor([] { return PrintDlg && PrintDlg->isVisible(); }, 30000);
            if (PrintDlg) {
                seen = PrintDlg->isModal() && PrintDlg->parent() == &frame &&
                       PrintDlg->findChild<QLineEdit *>("edPage")->text() == "1/10";
                PrintDlg->findChild<QPushButton *>("btCancel")->click();
            } else if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        // Print blocks until the dialog is closed from inside the timer callback.
        frame.Print();
        QVERIFY(seen);
        // After the modal run, the global pointer is cleared and no dialog is left among the
        // frame's children.
        QVERIFY(!PrintDlg);
        QVERIFY(frame.findChildren<TPrintDlg *>().isEmpty());
    }

    // "Properties" opens the page set-up of the chosen printer; the paper chosen there
    // is the preview's.
    void propertiesChangeThePaper() {
        Dialog d = open(m_doc10);
        bool chosen = false;
        // Same pattern as the modal test: the callback runs inside the page set-up's event loop
        // and always ends it.
        QTimer::singleShot(0, this, [&] {
            QPageSetupDialog *setup = nullptr;
            (void)QTest::qWaitFor(
                [&] { return (setup = qobject_cast<QPageSetupDialog *>(QApplication::activeModalWidget())); }, 30000);
            if (!setup) {
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
                return;
            }
            // "pageSizeCombo" is a name inside Qt's own page set-up dialog. Without that child,
            // chosen stays false and the test is skipped.
            auto *sizes = setup->findChild<QComboBox *>("pageSizeCombo");
            if (sizes) {
                sizes->setCurrentIndex(sizes->findText("A5"));
                chosen = sizes->currentText() == "A5";
            }
            setup->accept();
        });
        d.click("btProperties");
        if (!chosen)
            QSKIP("this Qt's page set-up has no paper size list to choose from");
        // A5 is 148 x 210 mm. The label shows it in centimetres, and PaperWidth is in tenths of a
        // millimetre: 148.0 mm is 1480, just as A4's 210 mm is 2100.
        QCOMPARE(d.get<QLabel>("lbPageSize")->text(), QString("14.80 x 21.00 cm"));
        QCOMPARE(d.dlg->Options().PaperWidth, 1480);
    }

    void pageChoice() {
        Dialog d = open(m_doc10);
        d.click("rbCustomPages");
        QVERIFY(d.get<QLineEdit>("edPages")->isEnabled());
        // The open end "9-" runs to the last page, so 2-4 and 9-10 give 2, 3, 4, 9 and 10.
        d.type("edPages", "2-4,9-");
        QCOMPARE(d.dlg->Options().Pages, (std::vector<int>{2, 3, 4, 9, 10}));
        // The odd filter is applied to the typed list: of 2, 3, 4, 9 and 10 only 3 and 9 remain.
        // That makes two sheets, the first showing page 3.
        d.choose("cbOddPages", "Odd pages only");
        QCOMPARE(d.dlg->Options().Pages, (std::vector<int>{3, 9}));
        QCOMPARE(d.text("edPage"), QString("1/2 (3)"));
        // A reversed range adds no pages, and an empty list shows 0/0.
        d.type("edPages", "8-5");
        QVERIFY(d.dlg->Options().Pages.empty());
        QCOMPARE(d.text("edPage"), QString("0/0"));
        // The oversized number saturates in the parser to the open end, which lies beyond page 10,
        // so the list stays empty.
        d.type("edPages", "99999999999999999999-");
        QVERIFY(d.dlg->Options().Pages.empty());

        // "Current page" takes the frame's page number, so setting the frame to 5 first makes the
        // list exactly {5}.
        d.frame->SetPageNumber(5);
        d.choose("cbOddPages", "Even and odd pages");
        d.click("rbCurrentPage");
        QVERIFY(!d.get<QLineEdit>("edPages")->isEnabled());
        QCOMPARE(d.dlg->Options().Pages, (std::vector<int>{5}));
        QCOMPARE(d.text("edPage"), QString("1/1 (5)"));
    }

    void sheetNavigation() {
        Dialog d = open(m_doc10);
        d.tab("tabPageLayout");
        QVERIFY(d.get<QLabel>("tabPageLayout")->font().bold());
        // Choosing the layout tab makes the sheet combo's value, 2, the pages per sheet.
        QCOMPARE(d.dlg->Options().PagePerSheet, 2);
        d.choose("cbSheets", "4");
        // Ten pages at four per sheet give three sheets, starting at pages 1, 5 and 9.
        QCOMPARE(d.text("edPage"), QString("1/3"));
        // The last sheet starts at page 9 and holds pages 9 and 10. Next is disabled there and
        // Prev is enabled.
        d.click("btLast");
        QCOMPARE(d.dlg->Options().PageNumber, 9);
        QCOMPARE(d.text("edPage"), QString("3/3 (9)"));
        QVERIFY(!d.get<QPushButton>("btNext")->isEnabled());
        QVERIFY(d.get<QPushButton>("btPrev")->isEnabled());
        d.click("btPrev");
        QCOMPARE(d.dlg->Options().PageNumber, 5);
        d.click("btFirst");
        QCOMPARE(d.text("edPage"), QString("1/3"));
        // Typing a sheet number jumps to that sheet's first page; sheet 3 starts at page 9.
        d.type("edPage", "3");
        QCOMPARE(d.dlg->Options().PageNumber, 9);
        d.type("edPage", "7");
        QCOMPARE(d.dlg->Options().PageNumber, 9); // no such sheet
        // Back to "Scale": one page per sheet, at the same position.
        d.tab("tabScale");
        QCOMPARE(d.dlg->Options().PagePerSheet, 1);
        // Back on one page per sheet, page 9 is sheet 9 of 10.
        QCOMPARE(d.text("edPage"), QString("9/10"));
    }

    void previewBox() {
        Dialog d = open(m_doc10);
        // The pixel positions below come from ResizePreview at 96 dpi, the same figures
        // print_layout_test checks.
        if (d.dlg->logicalDpiY() != 96)
            QSKIP("the preview box figures are for a 96 dpi screen");
        auto *box = d.dlg->findChild<QWidget *>("PaintBox");
        // A4 in tenths of a millimetre.
        QCOMPARE(d.dlg->Options().PaperWidth, 2100);
        QCOMPARE(d.dlg->Options().PaperHeight, 2970);
        QCOMPARE(box->geometry(), QRect(25, 55, 269, 380));
        QCOMPARE(d.get<QLabel>("lbPageSize")->text(), QString("21.00 x 29.70 cm"));
        QCOMPARE(d.get<QLabel>("lbPageSize")->pos(), QPoint(25, 30));
        QCOMPARE(d.get<QLabel>("lbScale")->text().left(7), QString("Scale: "));
        // Two pages per sheet in "Portrait" turn the sheet across: a landscape box.
        d.click("rbPortrait");
        d.tab("tabPageLayout");
        QVERIFY(d.dlg->IsLandscape());
        QCOMPARE(box->geometry(), QRect(15, 142, 290, 205));
        d.tab("tabScale");
        d.click("rbRealSize");
        QCOMPARE(d.get<QLabel>("lbScale")->text(), QString("Document: 20.99 x 29.71 cm"));
        // The preview draws the sheet inside the dialog (the box is a child away from the
        // window's corner): the box holds the dark rim and digits of the page.
        const QImage shot = d.dlg->grab().toImage();
        // The box's geometry is relative to its parent, so it is moved by the parent's position
        // into the coordinates of the grabbed dialog image.
        QVERIFY(!printtest::DarkBox(shot, box->geometry().translated(box->parentWidget()->pos())).isNull());
    }

    void customScale() {
        Dialog d = open(m_doc10);
        d.click("rbCustomScale");
        QVERIFY(d.get<QLineEdit>("edCustomScale")->isEnabled());
        // The custom scale is typed in percent: 50 becomes a factor of 0.5.
        d.type("edCustomScale", "50");
        QCOMPARE(d.dlg->Options().PageScale, 0.5f);
        d.type("edCustomScale", "abc");
        // Text that is not a number leaves the factor at 1.0.
        QCOMPARE(d.dlg->Options().PageScale, 1.0f);
        d.type("edCustomScale", "12.5");
        QCOMPARE(d.dlg->Options().PageScale, 0.125f);
        // Leaving the field rewrites the value with two decimals.
        d.dlg->edCustomScaleExit();
        QCOMPARE(d.text("edCustomScale"), QString("12.50"));
    }

    // Ten pages, four per sheet: three sheets, pages upright in rows.
    void printFourPerSheetToPdf() {
        Dialog d = open(m_doc10);
        d.tab("tabPageLayout");
        d.choose("cbSheets", "4");
        m_chosenFile = m_dir.filePath("four.pdf");
        d.click("btPrint");
        // On failure the job's error text is shown with the test message.
        QVERIFY2(d.dlg->LastJob().ok, qPrintable(d.dlg->LastJob().error));
        QCOMPARE(d.dlg->Options().PageNumber, 1); // the job leaves the preview where it was
        // Reads each printed sheet as a 2 x 2 grid of Placed entries, holding a page number and a
        // quarter-turn count. The empty {} entries are cells with no page: the third sheet holds
        // only pages 9 and 10.
        const auto sheets = ReadSheets(m_chosenFile, *m_source, Printable(*d.dlg), 2, 2);
        const std::vector<std::vector<Placed>> expected{
            {{1, 0}, {2, 0}, {3, 0}, {4, 0}},
            {{5, 0}, {6, 0}, {7, 0}, {8, 0}},
            {{9, 0}, {10, 0}, {}, {}},
        };
        QCOMPARE(sheets, expected);
    }

    // Six per sheet lies across the printer's page: on the portrait paper the pages
    // are turned a quarter clockwise, the first three down the right-hand column, so
    // that the turned paper reads 1 2 3 / 4 5 6 like the preview.
    void printSixPerSheetAcrossThePage() {
        Dialog d = open(m_doc10);
        d.tab("tabPageLayout");
        d.choose("cbSheets", "6");
        QVERIFY(d.dlg->IsLandscape());
        m_chosenFile = m_dir.filePath("six.pdf");
        d.click("btPrint");
        QVERIFY2(d.dlg->LastJob().ok, qPrintable(d.dlg->LastJob().error));
        const auto sheets = ReadSheets(m_chosenFile, *m_source, Printable(*d.dlg), 2, 3);
        // Cells are listed row by row on a grid 2 columns wide and 3 rows high, all turned once.
        // Pages 1, 2 and 3 run down the right column and 4, 5 and 6 down the left, so row one
        // reads 4, 1. The second sheet has 7 to 9 on the right and 10 at the top left, with two
        // empty cells below it.
        const std::vector<std::vector<Placed>> expected{
            {{4, 1}, {1, 1}, {5, 1}, {2, 1}, {6, 1}, {3, 1}},
            {{10, 1}, {7, 1}, {}, {8, 1}, {}, {9, 1}},
        };
        QCOMPARE(sheets, expected);
    }

    // The "PDF file" entry makes no copies itself: the job repeats the list or each sheet.
    void copiesOnAPrinterWithoutCopies() {
        Dialog d = open(m_doc10);
        // Asserting that the entry cannot make copies ensures the job's own repeating is what gets
        // tested.
        QVERIFY(!d.dlg->Printer().supportsMultipleCopies());
        d.click("rbCustomPages");
        d.type("edPages", "1-2");
        d.get<QSpinBox>("seCopies")->setValue(3);
        struct Case {
            bool collate;
            std::vector<int> pages;
        };
        // Collated, the job repeats the whole list 1, 2 three times. Uncollated, it repeats each
        // sheet three times before moving on.
        for (const Case &c : {Case{true, {1, 2, 1, 2, 1, 2}}, Case{false, {1, 1, 1, 2, 2, 2}}}) {
            d.get<QCheckBox>("cbGrouped")->setChecked(c.collate);
            m_chosenFile = m_dir.filePath(c.collate ? "collated.pdf" : "uncollated.pdf");
            d.click("btPrint");
            QVERIFY2(d.dlg->LastJob().ok, qPrintable(d.dlg->LastJob().error));
            std::vector<int> pages;
            // One page per sheet, so each sheet is read as a single cell that must be upright.
            for (const auto &sheet : ReadSheets(m_chosenFile, *m_source, Printable(*d.dlg), 1, 1)) {
                QCOMPARE(sheet[0].turn, 0);
                pages.push_back(sheet[0].page);
            }
            QCOMPARE(pages, c.pages);
        }
    }

    // Grey scale and the page border reach the printed sheet.
    void greyScaleAndBorderOnPaper() {
        const QString colour = m_dir.filePath("colour.pdf");
        {
            // A one-page document of 300 x 400 points filled red. The block ends the painter and
            // the writer, so the file is complete before it is opened.
            QPdfWriter w(colour);
            w.setResolution(72);
            w.setPageSize(QPageSize(QSizeF(300, 400), QPageSize::Point, QString(), QPageSize::ExactMatch));
            w.setPageMargins(QMarginsF(0, 0, 0, 0));
            QPainter p(&w);
            p.fillRect(QRect(0, 0, 300, 400), QColor(220, 30, 30));
        }
        Dialog d = open(colour);
        d.click("rbRealSize");
        struct Case {
            const char *file;
            bool grey, border;
        };
        for (const Case &c : {Case{"red.pdf", false, false}, Case{"grey.pdf", true, true}}) {
            d.get<QCheckBox>("cbGrayscale")->setChecked(c.grey);
            d.tab("tabPageLayout");
            d.get<QCheckBox>("cbPageContour")->setChecked(c.border);
            d.tab("tabScale"); // one page a sheet; the border option stays with the layout card
            // With one page per sheet the border option reads false even though it is ticked. It
            // returns with two pages per sheet on the layout tab.
            QCOMPARE(d.dlg->Options().PageContour, false);
            d.tab("tabPageLayout");
            d.choose("cbSheets", "2");
            QCOMPARE(d.dlg->Options().PageContour, c.border);
            m_chosenFile = m_dir.filePath(c.file);
            d.click("btPrint");
            QVERIFY2(d.dlg->LastJob().ok, qPrintable(d.dlg->LastJob().error));
            IPDFiumPtr out;
            PDF_Create(PDFIUM_VERSION, out);
            QCOMPARE(out->LoadFromFile(m_chosenFile.toUtf8().constData(), ""), FPDF_ERR_SUCCESS);
            const QImage sheet = printtest::RenderPage(*out, 0, 300); // the printer's pixels, one to one
            const QRect page = printtest::DarkBox(sheet, sheet.rect()); // the red reads dark, so does the border
            QVERIFY(!page.isNull());
            const QColor centre = sheet.pixelColor(page.center());
            if (c.grey) {
                // Grey scale means equal red, green and blue in the middle of the printed page.
                QVERIFY2(centre.red() == centre.green() && centre.green() == centre.blue(), qPrintable(centre.name()));
            } else {
                // Without grey scale the red fill (220, 30, 30) must come through as clearly red.
                QVERIFY2(centre.red() > 180 && centre.green() < 80, qPrintable(centre.name()));
            }
            // The border: a ring of black printer pixels around the page (its side next
            // to the page may be covered by the page's image when read back), none without it.
            int black = 0;
            // Counts pixels darker than grey level 40. The red fill's qGray is about 95, so only
            // border pixels are counted.
            for (int y = 0; y < sheet.height(); ++y)
                for (int x = 0; x < sheet.width(); ++x)
                    black += qGray(sheet.pixel(x, y)) < 40;
            // A full ring has about 2 x (width + height) pixels. Requiring more than width +
            // height still passes when the side next to the page is covered.
            if (c.border)
                QVERIFY2(black > page.width() + page.height(), qPrintable(QString::number(black)));
            else
                QCOMPARE(black, 0);
        }
    }

    // Annotations are printed only with "Print annotations".
    void annotationsOnPaper() {
        // A one-page document from the test corpus that carries annotations.
        Dialog d = open(QStringLiteral(TAMVIK_PDF_CORPUS "/annotated_pdf.pdf"));
        QCOMPARE(d.frame->PageCount(), 1);
        std::vector<QImage> sheets;
        // Prints the same page twice, with annotations on and then off. Each output is rendered at
        // 72 dpi for comparison.
        for (bool annotations : {true, false}) {
            d.get<QCheckBox>("cbAnnotations")->setChecked(annotations);
            QCOMPARE(d.dlg->Options().Annotations, annotations);
            m_chosenFile = m_dir.filePath(annotations ? "annotated.pdf" : "plain.pdf");
            d.click("btPrint");
            QVERIFY2(d.dlg->LastJob().ok, qPrintable(d.dlg->LastJob().error));
            IPDFiumPtr out;
            PDF_Create(PDFIUM_VERSION, out);
            QCOMPARE(out->LoadFromFile(m_chosenFile.toUtf8().constData(), ""), FPDF_ERR_SUCCESS);
            sheets.push_back(printtest::RenderPage(*out, 0, 72));
        }
        // Both renderings must be the same size so that the pixel-by-pixel comparison lines up.
        QCOMPARE(sheets[0].size(), sheets[1].size());
        int differing = 0;
        for (int y = 0; y < sheets[0].height(); ++y)
            for (int x = 0; x < sheets[0].width(); ++x)
                differing += qAbs(qGray(sheets[0].pixel(x, y)) - qGray(sheets[1].pixel(x, y))) > 40;
        QVERIFY2(differing > 50, qPrintable(QString::number(differing)));
    }

    void printingErrorsAreReported() {
        Dialog d = open(m_doc10);
        m_reports.clear();
        // The folder does not exist, so writing fails. That must give exactly one single-line
        // report.
        m_chosenFile = m_dir.filePath("no-such-folder/out.pdf");
        d.click("btPrint");
        QVERIFY(!d.dlg->LastJob().ok);
        QCOMPARE(m_reports.size(), 1);
        QVERIFY2(m_reports[0].startsWith("Printing failed: Cannot write the file"), qPrintable(m_reports[0]));
        QVERIFY(!m_reports[0].contains('\n'));
        // Choosing no file prints nothing and says nothing.
        m_reports.clear();
        // With an empty answer from the chooser, nothing is printed and nothing is reported.
        m_chosenFile.clear();
        d.click("btPrint");
        QVERIFY(m_reports.isEmpty());
        // A document without pages has nothing to print.
        Dialog empty;
        empty.frame = std::make_unique<TPDFiumFrame>();
        empty.dlg = std::make_unique<TPrintDlg>(empty.frame.get());
        empty.dlg->show();
        empty.click("btPrint");
        QCOMPARE(m_reports, QStringList{"There are no pages to print."});
    }
};

QTEST_MAIN(PrintDialogTest)
#include "print_dialog_test.moc"
