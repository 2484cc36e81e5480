/*
 * Print dialog that builds all its widgets in code and keeps one TPDFPrintOptions (FOptions) and
 * one QPrinter (FPrinter) in step with the controls. Most handlers copy a control's value into
 * FOptions and then run some of ComputePages, OnPageNumber and ResizePreview before Repaint. The
 * preview is drawn by asking the owning TPDFiumFrame to paint the current sheet inside PaintBox.
 * Print configures FPrinter and hands a PrintJobSetup to RunPrintJob through the QtSheetPrinter
 * adapter. The file chooser and the error reporter are replaceable hooks that every dialog uses.
 */
#include "PrintDlg.h"

#include "PDFiumFrame.h"
#include "SheetLayout.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cmath>

// Points at the most recently constructed dialog; the destructor clears it only while it still
// points at that dialog.
TPrintDlg *PrintDlg = nullptr;

namespace {

// Resolution of the "PDF file" entry: sharp text and lines at a moderate file size.
constexpr int kPdfFileDpi = 300;
// Printers offering more are driven at this: finer adds only time and data.
constexpr int kMaxPrinterDpi = 600;

// Function-local static, so a chooser installed by SetFileChooser serves every later dialog;
// btPrintClick treats an empty returned name as the user backing out of printing.
TPrintDlg::FileChooser &Chooser() {
    static TPrintDlg::FileChooser chooser = [](QWidget *parent, const QString &suggested) {
        return QFileDialog::getSaveFileName(parent, TPrintDlg::tr("Print to PDF file"), suggested,
                                            TPrintDlg::tr("PDF files (*.pdf)"));
    };
    return chooser;
}

// Same pattern as Chooser: a process-wide hook, replaceable through SetReporter, that by default
// shows a warning box titled "Printer".
TPrintDlg::Reporter &Report() {
    static TPrintDlg::Reporter reporter = [](QWidget *parent, const QString &message) {
        QMessageBox::warning(parent, TPrintDlg::tr("Printer"), message);
    };
    return reporter;
}

// The printer as a print job sees it.
class QtSheetPrinter final : public ISheetPrinter {
public:
    // Only holds a reference: the QPrinter must outlive this adapter, as FPrinter does for the
    // local object in btPrintClick.
    explicit QtSheetPrinter(QPrinter &printer) : m_printer(printer) {}
    // Opening the painter on the printer starts the job; a false return means nothing was started.
    bool BeginDocument() override { return m_painter.begin(&m_printer); }
    bool NewPage() override { return m_printer.newPage(); }
    QPainter *Painter() override { return &m_painter; }
    // The printable area inside the margins, in device pixels, not the whole paper.
    QSize PrintableSize() const override { return m_printer.pageRect(QPrinter::DevicePixel).size().toSize(); }
    double DpiX() const override { return m_printer.logicalDpiX(); }
    double DpiY() const override { return m_printer.logicalDpiY(); }
    // Aborts first so the job is discarded, then ends the painter only if it is active, since
    // BeginDocument may have failed; success needs both a clean end and a printer not in the Error
    // state.
    bool EndDocument(bool abort) override {
        if (abort)
            m_printer.abort();
        const bool ended = !m_painter.isActive() || m_painter.end();
        return ended && m_printer.printerState() != QPrinter::Error;
    }
    // Chooses the message by output format: the target file path when writing a PDF, otherwise the
    // printer name.
    QString ErrorText() const override {
        if (m_printer.outputFormat() == QPrinter::PdfFormat)
            return TPrintDlg::tr("Cannot write the file %1.").arg(QDir::toNativeSeparators(m_printer.outputFileName()));
        return TPrintDlg::tr("The printer %1 reported an error.").arg(m_printer.printerName());
    }

private:
    // Not owned; see the constructor.
    QPrinter &m_printer;
    QPainter m_painter;
};

// Label whose buddy receives focus when the label's mnemonic is used.
QLabel *Caption(const QString &text, QWidget *buddy, QWidget *parent) {
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

// Non-editable, named combo box filled with the given items.
QComboBox *DropDown(const char *name, const QStringList &items, QWidget *parent) {
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setEditable(false);
    return c;
}

// Sets the object name and returns the same pointer so construction, naming and assignment fit in
// one expression.
template <class T> T *Named(T *w, const char *name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

} // namespace

// Translated text of the last entry in the printer list; cbPrintersChange checks both this text
// and the last index, so an installed printer with the same name is not taken for file output.
QString TPrintDlg::PdfFileEntry() { return tr("PDF file"); }

// Replaces the shared chooser for all dialogs created afterwards.
void TPrintDlg::SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

// Replaces the shared reporter for all dialogs created afterwards.
void TPrintDlg::SetReporter(Reporter reporter) { Report() = std::move(reporter); }

// Runs the dialog modally on the stack; it is destroyed on return, which resets PrintDlg.
void TPrintDlg::Execute(TPDFiumFrame *frame) {
    TPrintDlg dlg(frame);
    dlg.exec();
}

// Registers itself in PrintDlg, then builds the widgets. The initial setChecked and setValue calls
// run before any connect, so they trigger no handler; FormCreate then sets up FOptions and the
// printer explicitly.
TPrintDlg::TPrintDlg(TPDFiumFrame *owner) : QDialog(owner), FPDFFrame(owner) {
    PrintDlg = this;
    setObjectName(QStringLiteral("PrintDlg"));
    setWindowTitle(tr("Printer"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);
    setFixedSize(720, 634);

    // Top strip: printer, properties, copies.
    cbPrinters = DropDown("cbPrinters", {}, this);
    btProperties = Named(new QPushButton(tr("Properties"), this), "btProperties");
    seCopies = Named(new QSpinBox(this), "seCopies");
    // Copies are limited to 1..999; PlanCopies later splits them between the printer and the job.
    seCopies->setRange(1, 999);
    seCopies->setValue(1);
    cbGrouped = Named(new QCheckBox(tr("Collate"), this), "cbGrouped");
    cbAnnotations = Named(new QCheckBox(tr("Print annotations"), this), "cbAnnotations");
    cbAnnotations->setChecked(true);

    auto *top = new QGridLayout;
    top->addWidget(Caption(tr("Printer"), cbPrinters, this), 0, 0);
    top->addWidget(cbPrinters, 0, 1, 1, 3);
    top->addWidget(btProperties, 0, 4);
    top->addWidget(Caption(tr("Copies :"), seCopies, this), 1, 0);
    top->addWidget(seCopies, 1, 1);
    top->addWidget(cbGrouped, 1, 2);
    top->addWidget(cbAnnotations, 1, 3, 1, 2);
    top->setColumnStretch(3, 1);

    // Pages to print.
    auto *pagesPanel = Named(new QWidget(this), "PagesPanel");
    auto *pagesTitle = new QLabel(tr("Pages to print"), pagesPanel);
    QFont bold = pagesTitle->font();
    bold.setBold(true);
    pagesTitle->setFont(bold);
    rbAllPages = Named(new QRadioButton(tr("All"), pagesPanel), "rbAllPages");
    rbCurrentPage = Named(new QRadioButton(tr("Current page"), pagesPanel), "rbCurrentPage");
    rbCustomPages = Named(new QRadioButton(tr("Pages"), pagesPanel), "rbCustomPages");
    // All pages is the default, so edPages stays disabled until Pages is chosen.
    rbAllPages->setChecked(true);
    edPages = Named(new QLineEdit(QStringLiteral("1"), pagesPanel), "edPages");
    edPages->setEnabled(false);
    edPages->setToolTip(tr("For example 1-3, 7, 10-"));
    cbOddPages = DropDown("cbOddPages", {tr("Even and odd pages"), tr("Odd pages only"), tr("Even pages only")},
                          pagesPanel);
    // The group only makes the three buttons exclusive; it has no ids, and the handlers read
    // isChecked instead.
    auto *pagesGroup = new QButtonGroup(this);
    for (QRadioButton *b : {rbAllPages, rbCurrentPage, rbCustomPages})
        pagesGroup->addButton(b);
    auto *pl = new QGridLayout(pagesPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(pagesTitle, 0, 0, 1, 3);
    pl->addWidget(rbAllPages, 1, 0);
    pl->addWidget(rbCurrentPage, 1, 1, 1, 2);
    pl->addWidget(rbCustomPages, 2, 0);
    pl->addWidget(edPages, 2, 1, 1, 2);
    pl->addWidget(Caption(tr("Even or odd pages:"), cbOddPages, pagesPanel), 3, 0);
    pl->addWidget(cbOddPages, 3, 1, 1, 2);
    pl->setColumnStretch(2, 1);

    // Duplex, orientation, grey scale, centring.
    auto *second = Named(new QWidget(this), "OptionsPanel");
    // Item order must match the duplexes array in btPrintClick: 0 none, 1 long edge, 2 short edge.
    cbRectoVerso = DropDown("cbRectoVerso", {tr("Off"), tr("Flip on long edge"), tr("Flip on short edge")}, second);
    rbAuto = Named(new QRadioButton(tr("Automatic portrait/landscape"), second), "rbAuto");
    rbPortrait = Named(new QRadioButton(tr("Portrait"), second), "rbPortrait");
    rbLandscape = Named(new QRadioButton(tr("Landscape"), second), "rbLandscape");
    rbAuto->setChecked(true);
    cbGrayscale = Named(new QCheckBox(tr("Print in grayscale (black and white)"), second), "cbGrayscale");
    cbCenter = Named(new QCheckBox(tr("Center in the page"), second), "cbCenter");
    cbCenter->setChecked(true);
    // These ids become FOptions.Orientation through rbAutoClick.
    auto *orientationGroup = new QButtonGroup(this);
    orientationGroup->addButton(rbAuto, 0);
    orientationGroup->addButton(rbPortrait, 1);
    orientationGroup->addButton(rbLandscape, 2);
    auto *sl = new QGridLayout(second);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(Caption(tr("Double-sided printing:"), cbRectoVerso, second), 0, 0);
    sl->addWidget(cbRectoVerso, 0, 1);
    sl->addWidget(Caption(tr("Orientation:"), rbAuto, second), 1, 0);
    sl->addWidget(rbAuto, 1, 1);
    sl->addWidget(rbPortrait, 2, 1);
    sl->addWidget(rbLandscape, 3, 1);
    sl->addWidget(cbGrayscale, 4, 0, 1, 2);
    sl->addWidget(cbCenter, 5, 0, 1, 2);
    sl->setColumnStretch(1, 1);

    // Tab strip and its two cards.
    tabScale = Named(new QLabel(tr("Scale"), this), "tabScale");
    tabPageLayout = Named(new QLabel(tr("Page layout"), this), "tabPageLayout");
    for (QLabel *t : {tabScale, tabPageLayout}) {
        t->setCursor(Qt::PointingHandCursor);
        t->installEventFilter(this);
        t->setContentsMargins(2, 2, 2, 4);
    }
    tabScale->setProperty("tag", 0);
    tabPageLayout->setProperty("tag", 1);
    auto *tabStrip = Named(new QWidget(this), "TabStrip");
    auto *tsl = new QHBoxLayout(tabStrip);
    tsl->setContentsMargins(0, 0, 0, 0);
    tsl->setSpacing(16);
    tsl->addWidget(tabScale);
    tsl->addWidget(tabPageLayout);
    tsl->addStretch(1);
    // A 3-pixel teal bar that tabScaleClick moves under the active tab.
    tabShape = Named(new QFrame(tabStrip), "tabShape");
    tabShape->setAutoFillBackground(true);
    QPalette teal = tabShape->palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    tabShape->setPalette(teal);

    CardPanel1 = Named(new QStackedWidget(this), "CardPanel1");
    auto *cardScale = Named(new QWidget(CardPanel1), "CardScale");
    rbScale = Named(new QRadioButton(tr("Fit"), cardScale), "rbScale");
    rbRealSize = Named(new QRadioButton(tr("Actual size"), cardScale), "rbRealSize");
    rbReduice = Named(new QRadioButton(tr("Shrink oversized pages"), cardScale), "rbReduice");
    rbCustomScale = Named(new QRadioButton(tr("Custom scale"), cardScale), "rbCustomScale");
    rbScale->setChecked(true);
    edCustomScale = Named(new QLineEdit(QStringLiteral("100"), cardScale), "edCustomScale");
    edCustomScale->setEnabled(false);
    edCustomScale->setMaximumWidth(70);
    // rbScaleClick stores these ids directly as FOptions.PageSize and compares them with
    // psActualSize and psCustom, so their order must agree with those constants.
    auto *scaleGroup = new QButtonGroup(this);
    scaleGroup->addButton(rbScale, 0);
    scaleGroup->addButton(rbRealSize, 1);
    scaleGroup->addButton(rbReduice, 2);
    scaleGroup->addButton(rbCustomScale, 3);
    auto *csl = new QGridLayout(cardScale);
    csl->setContentsMargins(0, 4, 0, 0);
    csl->addWidget(rbScale, 0, 0);
    csl->addWidget(rbRealSize, 1, 0);
    csl->addWidget(rbReduice, 2, 0);
    csl->addWidget(rbCustomScale, 3, 0);
    auto *customRow = new QHBoxLayout;
    customRow->addWidget(edCustomScale);
    customRow->addWidget(new QLabel(QStringLiteral("%"), cardScale));
    customRow->addStretch(1);
    csl->addLayout(customRow, 3, 1);
    csl->setRowStretch(4, 1);
    csl->setColumnStretch(1, 1);

    auto *cardLayout = Named(new QWidget(CardPanel1), "CardPageLayout");
    // cbSheetsChange parses these texts as integers to get the pages per sheet.
    cbSheets = DropDown("cbSheets", {"2", "4", "6", "9", "16"}, cardLayout);
    // The item index is stored as FOptions.PageOrder.
    cbPageOrder = DropDown("cbPageOrder",
                           {tr("Horizontal"), tr("Horizontal reversed"), tr("Vertical"), tr("Vertical reversed")},
                           cardLayout);
    cbPageContour = Named(new QCheckBox(tr("Print page border"), cardLayout), "cbPageContour");
    auto *cll = new QGridLayout(cardLayout);
    cll->setContentsMargins(0, 4, 0, 0);
    cll->addWidget(Caption(tr("Pages per sheet:"), cbSheets, cardLayout), 0, 0);
    cll->addWidget(cbSheets, 0, 1);
    cll->addWidget(Caption(tr("Page order:"), cbPageOrder, cardLayout), 1, 0);
    cll->addWidget(cbPageOrder, 1, 1);
    cll->addWidget(cbPageContour, 2, 0, 1, 2);
    cll->setRowStretch(3, 1);
    cll->setColumnStretch(1, 1);
    // Card 0 is the scale card and card 1 the page-layout card, matching the tab tags.
    CardPanel1->addWidget(cardScale);
    CardPanel1->addWidget(cardLayout);

    // Gives each drop-down list item a minimum height of 21 pixels.
    for (QComboBox *c : {cbPrinters, cbOddPages, cbRectoVerso, cbSheets, cbPageOrder})
        c->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { min-height: 21px; }"));

    // Preview panel.
    PreviewPanel = Named(new QWidget(this), "PreviewPanel");
    // Fixed-size panel; PaintBox's geometry set here is only the starting one, since ResizePreview
    // replaces it once the paper size is known, and its painting goes through eventFilter.
    PreviewPanel->setFixedSize(319, 493);
    PaintBox = Named(new QWidget(PreviewPanel), "PaintBox");
    PaintBox->installEventFilter(this);
    PaintBox->setGeometry(25, 55, 269, 380);
    lbScale = Named(new QLabel(tr("Scale: 100%"), PreviewPanel), "lbScale");
    lbScale->setGeometry(15, 8, 290, 18);
    lbPageSize = Named(new QLabel(tr("21 x 29 cm"), PreviewPanel), "lbPageSize");
    lbPageSize->setGeometry(25, 30, 269, 18);
    // Describes the navigation buttons; each tag is passed unchanged to btNavigate.
    struct Nav {
        QPushButton **button;
        const char *name;
        QString text;
        int tag;
        QString tip;
    };
    // The classic symbol-font arrows as plain characters.
    const Nav navs[] = {
        {&btFirst, "btFirst", QStringLiteral("|\u25C0"), -2, tr("First sheet")},
        {&btPrev, "btPrev", QStringLiteral("\u25C0"), -1, tr("Previous sheet")},
        {&btNext, "btNext", QStringLiteral("\u25B6"), 1, tr("Next sheet")},
        {&btLast, "btLast", QStringLiteral("\u25B6|"), 2, tr("Last sheet")},
    };
    edPage = Named(new QLineEdit(QStringLiteral("1 / 1"), PreviewPanel), "edPage");
    edPage->setAlignment(Qt::AlignCenter);
    int x = 15;
    // Buttons are 40 pixels wide and step by 42 starting at x = 15; before Next the page edit is
    // inserted, adding 126. Traced: First 15, Prev 57, edit at 101 (width 122), Next 225, Last
    // 267.
    for (const Nav &n : navs) {
        auto *b = new QPushButton(n.text, PreviewPanel);
        b->setObjectName(QString::fromLatin1(n.name));
        b->setProperty("tag", n.tag);
        b->setToolTip(n.tip);
        b->setAutoDefault(false);
        QPalette grey = b->palette();
        grey.setColor(QPalette::ButtonText, QColor(96, 96, 96));
        b->setPalette(grey);
        *n.button = b;
        // Captures the tag by value, so each button keeps its own after the loop ends.
        connect(b, &QPushButton::clicked, this, [this, tag = n.tag] { btNavigate(tag); });
        if (n.tag == 1) {
            edPage->setGeometry(x + 2, 450, 122, 28);
            x += 126;
        }
        b->setGeometry(x, 450, 40, 28);
        x += 42;
    }

    // Bottom strip.
    btPrint = Named(new QPushButton(tr("Print"), this), "btPrint");
    // Print is the default button, so Enter prints; the other buttons have auto-default turned off
    // so they never take that role.
    btPrint->setDefault(true);
    btCancel = Named(new QPushButton(tr("Cancel"), this), "btCancel");
    btCancel->setAutoDefault(false);
    for (QPushButton *b : {btPrint, btCancel, btProperties})
        b->setMinimumWidth(88);

    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    left->addLayout(top);
    left->addWidget(pagesPanel);
    left->addWidget(second);
    auto *tabs = new QVBoxLayout;
    tabs->setSpacing(2);
    tabs->addWidget(tabStrip);
    tabs->addWidget(CardPanel1, 1);
    left->addLayout(tabs, 1);

    auto *middle = new QHBoxLayout;
    middle->addLayout(left, 1);
    middle->addWidget(PreviewPanel, 0, Qt::AlignTop);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(btPrint);
    bottom->addWidget(btCancel);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->addLayout(middle, 1);
    root->addLayout(bottom);

    // Handlers.
    connect(cbPrinters, &QComboBox::currentIndexChanged, this, [this] { cbPrintersChange(); });
    connect(btProperties, &QPushButton::clicked, this, [this] { btPropertiesClick(); });
    connect(cbAnnotations, &QCheckBox::toggled, this, [this] { cbAnnotationsClick(); });
    for (QRadioButton *b : {rbAllPages, rbCurrentPage, rbCustomPages})
        connect(b, &QRadioButton::clicked, this, [this] { rbAllPagesClick(); });
    connect(edPages, &QLineEdit::textChanged, this, [this] { edPagesChange(); });
    connect(cbOddPages, &QComboBox::currentIndexChanged, this, [this] { cbOddPagesChange(); });
    connect(cbRectoVerso, &QComboBox::currentIndexChanged, this, [this] { cbRectoVersoChange(); });
    connect(orientationGroup, &QButtonGroup::idClicked, this, [this](int id) { rbAutoClick(id); });
    connect(cbGrayscale, &QCheckBox::toggled, this, [this] { cbGrayscaleClick(); });
    connect(cbCenter, &QCheckBox::toggled, this, [this] { cbCenterClick(); });
    connect(scaleGroup, &QButtonGroup::idClicked, this, [this](int id) { rbScaleClick(id); });
    connect(edCustomScale, &QLineEdit::textChanged, this, [this] { edCustomScaleChange(); });
    connect(edCustomScale, &QLineEdit::editingFinished, this, [this] { edCustomScaleExit(); });
    connect(cbSheets, &QComboBox::currentIndexChanged, this, [this] { cbSheetsChange(); });
    connect(cbPageOrder, &QComboBox::currentIndexChanged, this, [this] { cbPageOrderChange(); });
    connect(cbPageContour, &QCheckBox::toggled, this, [this] { cbPageContourClick(); });
    connect(edPage, &QLineEdit::textChanged, this, [this] { edPageChange(); });
    connect(edPage, &QLineEdit::editingFinished, this, [this] { edPageExit(); });
    connect(CardPanel1, &QStackedWidget::currentChanged, this, [this](int index) { CardPanel1CardChange(index); });
    connect(btPrint, &QPushButton::clicked, this, [this] { btPrintClick(); });
    // Cancel only closes the dialog; nothing is printed.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // FormCreate fills the printer list and computes the pages; tabScaleClick(0) selects the scale
    // card and places the underline.
    FormCreate();
    tabScaleClick(0);
}

// Leaves PrintDlg alone when a newer dialog has already replaced this one.
TPrintDlg::~TPrintDlg() {
    if (PrintDlg == this)
        PrintDlg = nullptr;
}

// Falls back to 96 when the widget reports no positive logical DPI.
double TPrintDlg::ScreenDpi() const { return logicalDpiY() > 0 ? logicalDpiY() : 96; }

// Each axis falls back separately to the printer resolution when its logical DPI is not positive.
QPointF TPrintDlg::PrinterDpi() const {
    const int x = FPrinter.logicalDpiX(), y = FPrinter.logicalDpiY();
    return QPointF(x > 0 ? x : FPrinter.resolution(), y > 0 ? y : FPrinter.resolution());
}

void TPrintDlg::Repaint() { PaintBox->update(); }

// Activating the layout first gives the tab labels their final geometry, so the underline lands
// under the active tab.
void TPrintDlg::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (layout())
        layout()->activate();
    tabScaleClick(CardPanel1->currentIndex());
}

// Paint events on PaintBox are drawn by PaintBoxPaint and consumed. A left-button release on
// either tab label switches the card. All other events go to the default handling.
bool TPrintDlg::eventFilter(QObject *watched, QEvent *event) {
    if (watched == PaintBox && event->type() == QEvent::Paint) {
        PaintBoxPaint(PaintBox);
        return true;
    }
    if ((watched == tabScale || watched == tabPageLayout) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        tabScaleClick(watched->property("tag").toInt());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------

void TPrintDlg::FormCreate() {
    // Starts from default options, then copies the checkbox states; a scale of 1 and one page per
    // sheet match the scale card, which is shown first.
    FOptions = TPDFPrintOptions{};
    FOptions.GrayScale = cbGrayscale->isChecked();
    FOptions.Center = cbCenter->isChecked();
    FOptions.Annotations = cbAnnotations->isChecked();
    FOptions.PageNumber = 1;
    FOptions.PageScale = 1.0f;
    FOptions.PagePerSheet = 1;
    FPrintScale = 1.0f;

    // Blocks currentIndexChanged while refilling the list, so cbPrintersChange runs once,
    // explicitly, at the end and not for each added item.
    const QSignalBlocker block(cbPrinters);
    cbPrinters->clear();
    const QString current = QPrinterInfo::defaultPrinterName();
    for (const QString &name : QPrinterInfo::availablePrinterNames())
        cbPrinters->addItem(name);
    cbPrinters->addItem(PdfFileEntry());
    // Picks the system default printer if it is listed; otherwise the last entry, the PDF file,
    // e.g. with no default printer the index is count - 1.
    const int at = current.isEmpty() ? -1 : cbPrinters->findText(current);
    cbPrinters->setCurrentIndex(at >= 0 ? at : cbPrinters->count() - 1);
    // The page list must exist before cbPrintersChange, because its ResizePreview uses
    // FOptions.CurrentPage.
    ComputePages();
    cbPrintersChange();
}

// File output uses 300 dpi, Letter under the US imperial system and A4 otherwise, always portrait.
// A real printer clears any output file name left from file output, takes the printer's default
// page size when it reports one, and is capped at 600 dpi.
void TPrintDlg::cbPrintersChange() {
    const QString name = cbPrinters->currentText();
    if (name == PdfFileEntry() && cbPrinters->currentIndex() == cbPrinters->count() - 1) {
        FPrinter.setOutputFormat(QPrinter::PdfFormat);
        FPrinter.setResolution(kPdfFileDpi);
        const bool imperial = QLocale().measurementSystem() == QLocale::ImperialUSSystem;
        FPrinter.setPageSize(QPageSize(imperial ? QPageSize::Letter : QPageSize::A4));
        FPrinter.setPageOrientation(QPageLayout::Portrait);
    } else {
        FPrinter.setOutputFormat(QPrinter::NativeFormat);
        FPrinter.setOutputFileName(QString());
        FPrinter.setPrinterName(name);
        const QPrinterInfo info(FPrinter);
        if (!info.isNull() && info.defaultPageSize().isValid())
            FPrinter.setPageSize(info.defaultPageSize());
        if (FPrinter.resolution() > kMaxPrinterDpi)
            FPrinter.setResolution(kMaxPrinterDpi);
    }
    // When the printer or its page size is not usable, FPaperKnown goes false, so ResizePreview
    // keeps the old preview box and leaves the page-size label showing the error.
    if (!FPrinter.isValid()) {
        lbPageSize->setText(tr("Error on page size"));
        FPaperKnown = false;
    } else if (!FPrinter.pageLayout().pageSize().isValid()) {
        lbPageSize->setText(tr("Unknown page size"));
        FPaperKnown = false;
    } else {
        GetPaperSize();
        ResizePreview();
    }
    Repaint();
}

// Stores the paper in tenths of a millimetre, e.g. A4 (210 x 297 mm) gives 2100 x 2970; a zero on
// either side leaves the paper unknown.
void TPrintDlg::GetPaperSize() {
    const QSizeF mm = FPrinter.pageLayout().pageSize().size(QPageSize::Millimeter);
    FOptions.PaperWidth = int(std::lround(mm.width() * 10));
    FOptions.PaperHeight = int(std::lround(mm.height() * 10));
    FPaperKnown = FOptions.PaperWidth > 0 && FOptions.PaperHeight > 0;
}

// The setup dialog edits FPrinter directly; the paper size is reread only on Accept, but the
// preview is resized either way.
void TPrintDlg::btPropertiesClick() {
    QPageSetupDialog setup(&FPrinter, this);
    if (setup.exec() == QDialog::Accepted)
        GetPaperSize();
    ResizePreview();
    Repaint();
}

// Combines the orientation choice, the pages per sheet and whether the current document page is
// landscape; without a frame the page counts as portrait.
bool TPrintDlg::IsLandscape() const {
    const int page = FOptions.CurrentPage();
    return sheet::IsLandscape(FOptions.Orientation, FOptions.PagePerSheet,
                              FPDFFrame && FPDFFrame->IsLandscape(page));
}

// Printable area in printer pixels, swapped for landscape, e.g. 4960 x 7016 becomes 7016 x 4960.
QSize TPrintDlg::GetPrinterSize() const {
    QSize s = FPrinter.pageRect(QPrinter::DevicePixel).size().toSize();
    if (IsLandscape())
        s.transpose();
    return s;
}

// Passes the scale mode, the previous scale, whether any page is selected, the oriented printable
// size, the printer DPI and the current page size in points (empty without a frame) to
// sheet::ComputeScale.
void TPrintDlg::ComputeScale() {
    const int page = FOptions.CurrentPage();
    const QPointF dpi = PrinterDpi();
    const QSizeF pageSize = FPDFFrame ? QSizeF(FPDFFrame->PageWidth(page), FPDFFrame->PageHeight(page)) : QSizeF();
    FOptions.PageScale = sheet::ComputeScale(FOptions.PageSize, FOptions.PageScale, !FOptions.Pages.empty(),
                                             GetPrinterSize(), dpi.x(), dpi.y(), pageSize);
}

// Recomputes the scale first so the label shows the new value. In actual-size mode the label shows
// the page size in centimetres at 0.03528 cm per point, e.g. 612 pt gives 21.59 cm.
void TPrintDlg::ResizePreview() {
    ComputeScale();
    const QLocale locale;
    if (FPaperKnown)
        lbPageSize->setText(sheet::PaperSizeText(FOptions.PaperWidth, FOptions.PaperHeight));
    if (FOptions.PageSize == psActualSize) {
        const int page = FOptions.CurrentPage();
        const double w = FPDFFrame ? FPDFFrame->PageWidth(page) : 1, h = FPDFFrame ? FPDFFrame->PageHeight(page) : 1;
        lbScale->setText(tr("Document: %1 x %2 cm")
                             .arg(locale.toString(w * 0.03528, 'f', 2), locale.toString(h * 0.03528, 'f', 2)));
    } else {
        lbScale->setText(tr("Scale: %1%").arg(locale.toString(FOptions.PageScale * 100.0, 'f', 2)));
    }
    // Without a known paper size the preview box keeps its geometry.
    if (!FPaperKnown)
        return;
    const sheet::PreviewBox b = sheet::ResizePreview(FOptions.PaperWidth, FOptions.PaperHeight, ScreenDpi(),
                                                     IsLandscape());
    // A null box leaves both FPrintScale and the box geometry unchanged.
    if (b.box.isNull())
        return;
    // FPrintScale is read by PaintBoxPaint to map printer pixels onto the preview box.
    FPrintScale = b.scale;
    PaintBox->setGeometry(b.box);
    lbPageSize->move(b.box.left(), b.box.top() - 25);
    Repaint();
}

void TPrintDlg::PaintBoxPaint(QWidget *box) {
    QPainter p(box);
    const QSize printable = GetPrinterSize();
    const QPointF dpi = PrinterDpi();
    const double sx = ScreenDpi() * FPrintScale / dpi.x(), sy = ScreenDpi() * FPrintScale / dpi.y();
    const QRectF paper = FPrinter.paperRect(QPrinter::DevicePixel), page = FPrinter.pageRect(QPrinter::DevicePixel);
    const QPointF offset = page.topLeft() - paper.topLeft();
    const QRect area(int(std::lround(offset.x() * sx)), int(std::lround(offset.y() * sy)),
                     int(std::lround(printable.width() * sx)), int(std::lround(printable.height() * sy)));
    p.setPen(QColor(128, 128, 128));
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(QRect(0, 0, box->width() - 1, box->height() - 1));
    p.fillRect(area, Qt::white);
    p.setClipRect(area);
    // Skips drawing when the page list is empty or the current position lies past its end.
    if (FPDFFrame && FOptions.PageNumber <= int(FOptions.Pages.size())) {
        const float k = float(ScreenDpi() * FPrintScale / 72.0);
        FPDFFrame->PrintPreview(&p, area, FOptions, k, k, false);
    }
}

// Rebuilds the page list from the radio buttons: the frame's 1-based current page, the ranges
// parsed from edPages (empty text adds none), or 1..PageCount. A position that is 0 or past the
// new list is reset to 1 before the sheet display is updated.
void TPrintDlg::ComputePages() {
    FOptions.Pages.clear();
    FOptions.PageCount = FPDFFrame ? FPDFFrame->PageCount() : 0;
    if (rbCurrentPage->isChecked()) {
        const int current = FPDFFrame ? FPDFFrame->PageNumber() : 0;
        FOptions.AddPages(current, current);
    } else if (rbCustomPages->isChecked()) {
        const QString text = edPages->text().trimmed();
        if (!text.isEmpty())
            for (const pagerange::Range &r : pagerange::Parse(text))
                FOptions.AddPages(r.start, r.stop);
    } else {
        FOptions.AddPages(1, FOptions.PageCount);
    }
    if (FOptions.PageNumber == 0 || FOptions.PageNumber > int(FOptions.Pages.size()))
        FOptions.PageNumber = 1;
    OnPageNumber();
}

// sheet::OnPageNumber returns the position to keep and the sheet numbers. The edit text is set
// only when it differs, because setting it fires textChanged and so edPageChange. First and
// Previous work past position 1, Next and Last before the last sheet.
void TPrintDlg::OnPageNumber() {
    const sheet::SheetPosition s =
        sheet::OnPageNumber(FOptions.PageNumber, FOptions.PagePerSheet, int(FOptions.Pages.size()));
    FOptions.PageNumber = s.pageNumber;
    const QString text = sheet::SheetText(s, FOptions.CurrentPage());
    if (edPage->text() != text)
        edPage->setText(text);
    btFirst->setEnabled(FOptions.PageNumber > 1);
    btPrev->setEnabled(FOptions.PageNumber > 1);
    btLast->setEnabled(s.sheet < s.sheets);
    btNext->setEnabled(s.sheet < s.sheets);
}

void TPrintDlg::cbAnnotationsClick() {
    FOptions.Annotations = cbAnnotations->isChecked();
    Repaint();
}

// OnPageNumber runs once on the old list and again inside ComputePages on the rebuilt one.
void TPrintDlg::rbAllPagesClick() {
    edPages->setEnabled(rbCustomPages->isChecked());
    OnPageNumber();
    ComputePages();
    ResizePreview();
    Repaint();
}

// Runs on every keystroke, so a partly typed range is parsed and previewed at once.
void TPrintDlg::edPagesChange() {
    OnPageNumber();
    ComputePages();
    ResizePreview();
    Repaint();
}

// max keeps the index at 0 or more when the combo reports -1.
void TPrintDlg::cbOddPagesChange() {
    FOptions.PageType = std::max(0, cbOddPages->currentIndex());
    ComputePages();
    ResizePreview();
    Repaint();
}

// The duplex choice is read only in btPrintClick.
void TPrintDlg::cbRectoVersoChange() { Repaint(); }

void TPrintDlg::rbAutoClick(int tag) {
    FOptions.Orientation = tag;
    ResizePreview();
    Repaint();
}

void TPrintDlg::cbGrayscaleClick() {
    FOptions.GrayScale = cbGrayscale->isChecked();
    Repaint();
}

void TPrintDlg::cbCenterClick() {
    FOptions.Center = cbCenter->isChecked();
    Repaint();
}

// For a custom scale the edit is parsed with the locale's decimal separator; unparsable text means
// 100%.
void TPrintDlg::rbScaleClick(int tag) {
    FOptions.PageSize = tag;
    edCustomScale->setEnabled(tag == psCustom);
    if (tag == psCustom) {
        bool ok = false;
        const double v = QLocale().toDouble(edCustomScale->text().trimmed(), &ok);
        FOptions.PageScale = ok ? float(v / 100.0) : 1.0f;
    }
    ResizePreview();
    Repaint();
}

// Non-numeric text or a value of 0 or less means 100%; e.g. "150" gives a scale of 1.5.
void TPrintDlg::edCustomScaleChange() {
    bool ok = false;
    const double v = QLocale().toDouble(edCustomScale->text().trimmed(), &ok);
    FOptions.PageScale = ok && v > 0 ? float(v / 100.0) : 1.0f;
    ResizePreview();
    Repaint();
}

// Rewrites the edit as the scale actually used, e.g. 1.5 becomes 150 with two decimals; the
// blocker keeps this rewrite from re-entering edCustomScaleChange.
void TPrintDlg::edCustomScaleExit() {
    const QSignalBlocker block(edCustomScale);
    edCustomScale->setText(QLocale().toString(FOptions.PageScale * 100.0, 'f', 2));
}

// Unparsable text or a count of 0 or less falls back to 2; also called when the page-layout card
// is shown, to reapply the combo's value.
void TPrintDlg::cbSheetsChange() {
    bool ok = false;
    const int n = QLocale().toInt(cbSheets->currentText(), &ok);
    FOptions.PagePerSheet = ok && n > 0 ? n : 2;
    OnPageNumber();
    ResizePreview();
    Repaint();
}

void TPrintDlg::cbPageOrderChange() {
    FOptions.PageOrder = std::max(0, cbPageOrder->currentIndex());
    Repaint();
}

void TPrintDlg::cbPageContourClick() {
    FOptions.PageContour = cbPageContour->isChecked();
    Repaint();
}

// Tags: -2 first, -1 back one sheet, 1 forward one sheet, 2 the start of the last full sheet, e.g.
// 10 pages at 4 per sheet gives 7. OnPageNumber then replaces this value with the one
// sheet::OnPageNumber returns.
void TPrintDlg::btNavigate(int tag) {
    const int length = int(FOptions.Pages.size());
    switch (tag) {
    case -2: FOptions.PageNumber = 1; break;
    case -1: FOptions.PageNumber -= FOptions.PagePerSheet; break;
    case 1: FOptions.PageNumber += FOptions.PagePerSheet; break;
    case 2: FOptions.PageNumber = length - FOptions.PagePerSheet + 1; break;
    default: break;
    }
    OnPageNumber();
    ResizePreview();
    Repaint();
}

// Sheet k starts at position (k - 1) × PagePerSheet + 1, e.g. sheet 3 at 4 per sheet is 9; 64-bit
// arithmetic keeps a huge k from overflowing. The text is left as typed; edPageExit rewrites it.
void TPrintDlg::edPageChange() {
    const int k = sheet::LeadingNumber(edPage->text());
    const long long position = (static_cast<long long>(k) - 1) * FOptions.PagePerSheet + 1;
    if (position >= 1 && position <= int(FOptions.Pages.size()) && position != FOptions.PageNumber) {
        FOptions.PageNumber = int(position);
        Repaint();
    }
}

void TPrintDlg::edPageExit() { OnPageNumber(); }

// With no document pages only a repaint happens. The layout card reapplies the border and sheet
// count from its controls; the scale card forces one page per sheet and no border.
void TPrintDlg::CardPanel1CardChange(int index) {
    if (FOptions.PageCount != 0) {
        if (index == 1) {
            FOptions.PageContour = cbPageContour->isChecked();
            cbSheetsChange();
        } else {
            FOptions.PageContour = false;
            FOptions.PagePerSheet = 1;
            ResizePreview();
        }
        OnPageNumber();
    }
    Repaint();
}

// Bolds the active label, switches the card only when it differs, so currentChanged fires once,
// then activates the strip's layout so the label's x is current before the 3-pixel underline is
// placed along the strip's bottom and raised above the labels.
void TPrintDlg::tabScaleClick(int tag) {
    QLabel *active = tag == 1 ? tabPageLayout : tabScale;
    QLabel *other = tag == 1 ? tabScale : tabPageLayout;
    QFont f = active->font();
    f.setBold(true);
    active->setFont(f);
    f.setBold(false);
    other->setFont(f);
    active->adjustSize();
    other->adjustSize();
    if (CardPanel1->currentIndex() != tag)
        CardPanel1->setCurrentIndex(tag);
    // The underline sits under the active tab once the strip has its layout.
    QWidget *strip = active->parentWidget();
    if (strip->layout())
        strip->layout()->activate();
    tabShape->setGeometry(active->x(), strip->height() - 3, active->width(), 3);
    tabShape->raise();
}

// FPrinting stops a second run from starting while one is still in progress, since the progress
// callback processes events.
void TPrintDlg::btPrintClick() {
    if (FPrinting)
        return;
    if (FOptions.Pages.empty()) {
        Report()(this, tr("There are no pages to print."));
        return;
    }
    const bool toFile = FPrinter.outputFormat() == QPrinter::PdfFormat;
    // Keeps the text after the first ": " of the Title property, e.g. "Title: Report" gives
    // "Report".
    QString title = FPDFFrame ? FPDFFrame->GetProperty("Title").section(QStringLiteral(": "), 1).trimmed() : QString();
    if (toFile) {
        // Strips characters not allowed in file names and suggests <title>.pdf, or document.pdf,
        // in the Documents folder; an empty choice cancels printing.
        title.remove(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString suggested = QDir(folder).filePath((title.isEmpty() ? tr("document") : title) + ".pdf");
        const QString file = Chooser()(this, suggested);
        if (file.isEmpty())
            return;
        FPrinter.setOutputFileName(file);
    }
    FPrinter.setDocName(title.isEmpty() ? tr("Document") : title);

    // Copies and collation by the printer when it can make them.
    const sheet::CopyPlan plan = sheet::PlanCopies(FPrinter.supportsMultipleCopies(), seCopies->value(),
                                                   cbGrouped->isChecked());
    FPrinter.setCopyCount(plan.printerCopies);
    FPrinter.setCollateCopies(plan.printerCollate);
    const QPrinter::DuplexMode duplexes[] = {QPrinter::DuplexNone, QPrinter::DuplexLongSide,
                                             QPrinter::DuplexShortSide};
    // The index is clamped into the array; duplex is requested only for a real printer that lists
    // that mode.
    const QPrinter::DuplexMode duplex = duplexes[std::clamp(cbRectoVerso->currentIndex(), 0, 2)];
    const QPrinterInfo info(FPrinter);
    FPrinter.setDuplex(!toFile && info.supportedDuplexModes().contains(duplex) ? duplex : QPrinter::DuplexNone);

    PrintJobSetup setup;
    setup.options = FOptions;
    setup.copies = plan;
    setup.landscape = IsLandscape();
    // The callback sets the real total, so the initial maximum of 1 is a placeholder. With a 400
    // ms minimum duration, short jobs may finish before the dialog shows. The callback returns
    // false once Cancel has been pressed.
    QProgressDialog progress(tr("Printing..."), tr("Cancel"), 0, 1, this);
    progress.setWindowTitle(tr("Printer"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    setup.progress = [&progress](int sheet, int total) {
        progress.setMaximum(total);
        progress.setLabelText(tr("Printing sheet %1 of %2").arg(sheet + 1).arg(total));
        progress.setValue(sheet);
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    };

    // Print stays disabled and FPrinting set until RunPrintJob returns; both are restored
    // afterwards.
    FPrinting = true;
    btPrint->setEnabled(false);
    QtSheetPrinter printer(FPrinter);
    // The result is kept in FLastJob; without a frame the job gets no library object.
    FLastJob = RunPrintJob(printer, FPDFFrame ? FPDFFrame->Library() : nullptr, setup);
    progress.reset();
    btPrint->setEnabled(true);
    FPrinting = false;
    // A cancelled job is not reported as a failure.
    if (!FLastJob.ok && !FLastJob.cancelled)
        Report()(this, tr("Printing failed: %1").arg(FLastJob.error));
}
