/*
 * Shows a PDF lesson in a frameless window. It downloads the document into a temporary file, reads
 * the file into memory, opens it in the PDFium view and then overwrites the file with fixed lines.
 * The same download client also fetches setup builds; stdwd ("0" for a lesson, "1" for an update)
 * decides how progress, completion and destruction are handled. A toolbar drives zoom, paging,
 * tool choice and text search, and search hits fill a side list that can jump back to each hit.
 * The page and zoom of each lesson are saved by address in a JSON file and restored on the next
 * open.
 */
#include "TFViewPDF.h"

#include "DownloadLogic.h"
#include "PDFiumFrame.h"
#include "Platform.h"
#include "TClickLabel.h"
#include "ToolIcons.h"
#include "UpdateCheck.h"
#include "UiFonts.h"
#include "ViewMemory.h"
#include "ViewerHost.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tamvik {

TFViewPDF* FViewPDF = nullptr;

// A function-local static: one host is built on the first call and shared by every caller for the
// life of the program.
TViewerHost& ViewerHost() {
    static TViewerHost host;
    return host;
}

namespace {

using icons::Tool;

const QColor kAqua(0, 255, 255);
const QColor kRed(255, 0, 0);

// Designed toolbar gap after each control, in pixels.
constexpr int kGap = 5;

const char* const kShortcutText[] = {
    "Scroll Mouse          := Zoom;",
    "SHIFT + Scroll Mouse  := Geser Kekanan dan Kekiri;",
    "CTRL + Scroll Mouse   := Geser keatas dan kebawah;",
    "",
    "Keyboard W            := Zoom OUT;",
    "Keyboard S            := Zoom IN;",
    "Keyboard A            := Prev Page;",
    "Keyboard D            := Next Page;",
    "",
    "Keyboard Q            := Page Width;",
    "Keyboard E            := Page Height;",
    "",
    "SHIFT + W             := Geser Ke Atas;",
    "SHIFT + S             := Geser Ke Bawah;",
    "SHIFT + A             := Geser Ke Kiri;",
    "SHIFT + D             := Geser Ke Kanan;",
    "",
    "HOME                  := Page Pertama; ",
    "END                   := Page Terakhir; ",
    "",
    "SHIFT + HOME          := Geser Ke Bawah; ",
    "SHIFT + END           := Geser Ke Atas; ",
    "",
    "CTRL + HOME           := Geser Ke kanan;",
    "CTRL + END            := Geser Ke Kiri;",
};

// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

void setBarColour(QFrame* bar, const QColor& c) {
    bar->setStyleSheet(QStringLiteral("background-color: %1; border: none;").arg(c.name()));
    // Keeps the colour as a dynamic property as well, so the current colour can be read back
    // without parsing the style sheet.
    bar->setProperty("barColour", c);
}

QString hostDataFolder() {
    const QString f = ViewerHost().dataFolder;
    // An empty host folder falls back to the platform's folder. hostTempFolder does the same with
    // the cache folder.
    return f.isEmpty() ? platform::dataFolder() : f;
}

QString hostTempFolder() {
    const QString f = ViewerHost().tempFolder;
    return f.isEmpty() ? platform::cacheFolder() : f;
}

// An unset callback gives build 0.
int hostBuild() { return ViewerHost().buildNumber ? ViewerHost().buildNumber() : 0; }

} // namespace

// --- creation ------------------------------------------------------------------------

TFViewPDF::TFViewPDF(const QString& documentPassword, QWidget* parent)
    : QWidget(parent), FPassword(documentPassword) {
    setObjectName(QStringLiteral("FViewPDF"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFont(ui::segoe(12));
    resize(1110, 597);
    // These lines later overwrite the downloaded temp file (see overwriteTempFile), so no lesson
    // bytes remain on disk.
    MBuat = download::OverwriteLines();

    // The three signals carry the download path. headDone sets the gauge range, progress moves the
    // gauges, and finished decides what happens to the file.
    FClient = new download::HttpDownload(this);
    connect(FClient, &download::HttpDownload::headDone, this, &TFViewPDF::headDone);
    connect(FClient, &download::HttpDownload::progress, this, &TFViewPDF::ReceiveDataEvent);
    connect(FClient, &download::HttpDownload::finished, this, &TFViewPDF::DoEndDownload);

    PViewVideo = named(new QWidget(this), "PViewVideo");
    // The gauge is later sized past the whole view and lowered behind it (see TAturClick), so only
    // the margin around the document shows it.
    ProgressBarDownload = named(new QProgressBar(PViewVideo), "ProgressBarDownload");
    ProgressBarDownload->setTextVisible(false);
    ProgressBarDownload->setRange(0, 100);
    ProgressBarDownload->setValue(0);
    ProgressBarDownload->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; background: white; } QProgressBar::chunk { background-color: aqua; }"));

    PDFium = new TPDFiumFrame(PViewVideo);
    PDFium->setFrameShape(QFrame::NoFrame);
    // The password is set before any document loads, so encrypted lessons can open.
    PDFium->SetPassword(FPassword);
    connect(PDFium, &TPDFiumFrame::OnPaint, this, &TFViewPDF::OnPDFiumPaint);

    LDownloadMessage = named(new QLabel(PViewVideo), "LDownloadMessage");
    LDownloadMessage->setAlignment(Qt::AlignCenter);
    LDownloadMessage->setWordWrap(true);
    LDownloadMessage->setStyleSheet(QStringLiteral(
        "QLabel { background: #fff4e5; color: #5c3200; border: 1px solid #e0a458; border-radius: 3px; padding: 6px 10px; }"));
    LDownloadMessage->hide();

    PMPDF = named(new QMenu(this), "PMPDF");
    copy1 = PMPDF->addAction(QStringLiteral("copy"));
    copy1->setObjectName(QStringLiteral("copy1"));
    connect(copy1, &QAction::triggered, this, &TFViewPDF::copy1Click);
    PDFium->viewport()->setContextMenuPolicy(Qt::CustomContextMenu);
    // Maps the viewport-local click point to screen coordinates, which popup expects.
    connect(PDFium->viewport(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PMPDF->popup(PDFium->viewport()->mapToGlobal(at)); });

    buildToolbar();
    buildPanels();

    // Single-shot in practice: started only after a verified update and stopped by its own
    // handler.
    Tmr = named(new QTimer(this), "Tmr");
    Tmr->setInterval(1529);
    connect(Tmr, &QTimer::timeout, this, &TFViewPDF::TmrTimer);
    // Started at once, and polls the host's close flag for as long as the window lives.
    TmrClose = named(new QTimer(this), "TmrClose");
    TmrClose->setInterval(186);
    connect(TmrClose, &QTimer::timeout, this, &TFViewPDF::TmrCloseTimer);
    TmrClose->start();
    // Not started here; its handler stops it before starting a lesson download.
    TmrDwd = named(new QTimer(this), "TmrDwd");
    TmrDwd->setInterval(2100);
    connect(TmrDwd, &QTimer::timeout, this, &TFViewPDF::TmrDwdTimer);

    auto* find = new QShortcut(QKeySequence::Find, this);
    // This context limits the shortcuts to focus inside this window, so other windows keep the
    // same keys.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        edSearch->setFocus(Qt::ShortcutFocusReason);
        edSearch->selectAll();
    });
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), this);
    next->setContext(Qt::WidgetWithChildrenShortcut);
    connect(next, &QShortcut::activated, this, &TFViewPDF::FindNextHit);
    auto* print = new QShortcut(QKeySequence::Print, this);
    print->setContext(Qt::WidgetWithChildrenShortcut);
    connect(print, &QShortcut::activated, this, [this] {
        // Printing is offered only once a document has pages.
        if (PDFium->PageCount() > 0)
            PDFium->Print();
    });

    // Runs last because it positions every panel built above.
    layoutView();
}

TFViewPDF::~TFViewPDF() {
    // Saves the position while the view still holds the document.
    rememberView();
    // A download still running stops here; its partial file does not stay behind.
    const bool running = FClient->running();
    delete FClient;
    FClient = nullptr;
    // A lesson file is overwritten with the fixed lines, and a setup file is removed. When nothing
    // was running, the files are left alone.
    if (running && stdwd == QLatin1String("0"))
        overwriteTempFile();
    else if (running && stdwd == QLatin1String("1"))
        QFile::remove(LFileName);
}

void TFViewPDF::buildToolbar() {
    pnButtons = named(new QFrame(PViewVideo), "pnButtons");
    pnButtons->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnButtons->setLineWidth(2);
    pnButtons->setAutoFillBackground(true);
    QPalette pal = pnButtons->palette();
    pal.setColor(QPalette::Window, QColor(0xd9, 0xdc, 0xe0));
    pnButtons->setPalette(pal);
    pnButtons->setFixedHeight(29);

    auto* row = new QHBoxLayout(pnButtons);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(kGap);

    // Builds a 22x22 flat button without keyboard focus, so toolbar clicks leave focus on the
    // document, and connects clicked to the given slot.
    auto tool = [this](const char* name, Tool icon, const QString& hint, void (TFViewPDF::*slot)()) {
        auto* b = named(new QToolButton(pnButtons), name);
        b->setIcon(icons::ToolIcon(icon));
        b->setIconSize(QSize(16, 16));
        b->setFixedSize(22, 22);
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setToolTip(hint);
        connect(b, &QToolButton::clicked, this, slot);
        return b;
    };
    auto separator = [this](const char* name) {
        auto* s = named(new QFrame(pnButtons), name);
        s->setFixedSize(1, 19);
        s->setStyleSheet(QStringLiteral("background-color: #cbcbcb; border: none;"));
        return s;
    };
    // A tool button with its indicator bar below it.
    auto marked = [this, &tool](const char* name, const char* bar, Tool icon, const QString& hint,
                                void (TFViewPDF::*slot)(), QFrame** barOut) {
        auto* box = new QWidget(pnButtons);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        // The button moves into the box and loses 2 px of height, so button plus the 4 px bar (24
        // px) fits the 29 px toolbar.
        auto* b = tool(name, icon, hint, slot);
        b->setParent(box);
        b->setFixedSize(22, 20);
        col->addWidget(b, 0, Qt::AlignHCenter);
        *barOut = named(new QFrame(box), bar);
        (*barOut)->setFixedSize(17, 4);
        col->addWidget(*barOut, 0, Qt::AlignHCenter);
        return std::pair<QWidget*, QToolButton*>(box, b);
    };

    Image1 = tool("Image1", Tool::Keyboard, QStringLiteral("info shortcuts Keyboard"), nullptr);
    // Any connection tool made is dropped, so this button only shows the panel below.
    disconnect(Image1, &QToolButton::clicked, this, nullptr);
    connect(Image1, &QToolButton::clicked, this, [this] {
        PInfo->show();
        // Raising keeps the panel above the document view and the lists.
        PInfo->raise();
    });
    row->addWidget(Image1);
    Label1 = named(new ui::TClickLabel(QStringLiteral("info shortcuts Keyboard "), pnButtons), "Label1");
    QFont lf = ui::tahoma(11);
    lf.setBold(true);
    lf.setItalic(true);
    Label1->setFont(lf);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setMinimumWidth(0);
    // With an Ignored width and stretch 1, the label takes the spare width and can shrink to
    // nothing instead of pushing the buttons out of the bar.
    Label1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    connect(Label1, &ui::TClickLabel::clicked, this, [this] {
        PInfo->show();
        PInfo->raise();
    });
    row->addWidget(Label1, 1);

    auto [istBox, ist] = marked("IST", "SST", Tool::SelectText, QStringLiteral("Select Text"), &TFViewPDF::ISTClick, &SST);
    IST = ist;
    row->addWidget(istBox);
    auto [ihtBox, iht] = marked("IHT", "SHT", Tool::HandTool, QStringLiteral("HandTool"), &TFViewPDF::IHTClick, &SHT);
    IHT = iht;
    row->addWidget(ihtBox);
    // Called only after both bars exist. Select Text is the starting tool, so SST is aqua and SHT
    // red.
    setToolMarks(false);

    BtnFHeight = tool("BtnFHeight", Tool::FitHeight, QStringLiteral("Page Height"), &TFViewPDF::BtnFHeightClick);
    row->addWidget(BtnFHeight);
    BtnFWidth = tool("BtnFWidth", Tool::FitWidth, QStringLiteral("Page Width"), &TFViewPDF::BtnFWidthClick);
    row->addWidget(BtnFWidth);
    row->addWidget(separator("Shape3"));
    BtnZoomM = tool("BtnZoomM", Tool::ZoomOut, QStringLiteral("Zoom Out"), &TFViewPDF::BtnZoomMClick);
    row->addWidget(BtnZoomM);
    LZoom = named(new QLabel(QStringLiteral("100"), pnButtons), "LZoom");
    LZoom->setAlignment(Qt::AlignCenter);
    LZoom->setMinimumWidth(38);
    row->addWidget(LZoom);
    BtnZoomP = tool("BtnZoomP", Tool::ZoomIn, QStringLiteral("Zoom In"), &TFViewPDF::BtnZoomPClick);
    row->addWidget(BtnZoomP);
    row->addWidget(separator("Shape4"));
    BtnFirst = tool("BtnFirst", Tool::First, QStringLiteral("First Page"), &TFViewPDF::BtnFirstClick);
    row->addWidget(BtnFirst);
    BtnPrev = tool("BtnPrev", Tool::Prev, QStringLiteral("Previous Page"), &TFViewPDF::BtnPrevClick);
    row->addWidget(BtnPrev);
    lbPages = named(new QLabel(QStringLiteral("0 / 0"), pnButtons), "lbPages");
    lbPages->setAlignment(Qt::AlignCenter);
    lbPages->setMinimumWidth(72);
    row->addWidget(lbPages);
    BtnNext = tool("BtnNext", Tool::Next, QStringLiteral("Next Page"), &TFViewPDF::BtnNextClick);
    row->addWidget(BtnNext);
    BtnLast = tool("BtnLast", Tool::Last, QStringLiteral("Last Page"), &TFViewPDF::BtnLastClick);
    row->addWidget(BtnLast);
    row->addWidget(separator("Shape5"));
    edSearch = named(new QLineEdit(pnButtons), "edSearch");
    edSearch->setPlaceholderText(QStringLiteral("Search"));
    edSearch->setToolTip(QStringLiteral("Search (Ctrl+F, F3 for the next hit)"));
    edSearch->setMinimumWidth(120);
    edSearch->setMaximumWidth(200);
    edSearch->setFixedHeight(20);
    edSearch->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QAction* go = edSearch->addAction(icons::ToolIcon(Tool::Search), QLineEdit::TrailingPosition);
    go->setObjectName(QStringLiteral("edSearchButton"));
    connect(go, &QAction::triggered, this, &TFViewPDF::edSearchInvokeSearch);
    // Enter and the trailing icon both run the same search.
    connect(edSearch, &QLineEdit::returnPressed, this, &TFViewPDF::edSearchInvokeSearch);
    row->addWidget(edSearch, 0);
}

void TFViewPDF::buildPanels() {
    PInfo = named(new QFrame(PViewVideo), "PInfo");
    PInfo->setFrameStyle(QFrame::Box | QFrame::Plain);
    PInfo->setAutoFillBackground(true);
    PInfo->setGeometry(9, 44, 368, 389);
    auto* info = new QVBoxLayout(PInfo);
    info->setContentsMargins(6, 6, 6, 6);
    Mog21 = named(new QPlainTextEdit(PInfo), "Mog21");
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    Mog21->setFont(mono);
    // Disabled, so the text cannot be edited or focused. NoWrap keeps the aligned ":=" columns
    // intact in the monospace font.
    Mog21->setEnabled(false);
    Mog21->setLineWrapMode(QPlainTextEdit::NoWrap);
    QStringList lines;
    for (const char* l : kShortcutText)
        lines << QString::fromLatin1(l);
    Mog21->setPlainText(lines.join(QLatin1Char('\n')));
    info->addWidget(Mog21, 1);
    Button2 = named(new QPushButton(QStringLiteral("Close"), PInfo), "Button2");
    connect(Button2, &QPushButton::clicked, PInfo, &QWidget::hide);
    info->addWidget(Button2, 0, Qt::AlignRight);
    PInfo->hide();

    PListSearch = named(new QFrame(PViewVideo), "PListSearch");
    PListSearch->setAutoFillBackground(true);
    auto* list = new QVBoxLayout(PListSearch);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto* Panel1 = named(new QFrame(PListSearch), "Panel1");
    auto* head = new QHBoxLayout(Panel1);
    head->setContentsMargins(2, 2, 2, 2);
    BtnDataSearch = named(new QPushButton(QStringLiteral("0 Data"), Panel1), "BtnDataSearch");
    BtnDataSearch->setFocusPolicy(Qt::NoFocus);
    head->addWidget(BtnDataSearch, 1);
    Button4 = named(new QPushButton(QStringLiteral("Close"), Panel1), "Button4");
    connect(Button4, &QPushButton::clicked, this, [this] {
        PListSearch->hide();
        // Laying out again gives the width of the closed list back to the document view.
        layoutView();
    });
    head->addWidget(Button4);
    list->addWidget(Panel1);
    LVSearchData = named(new QTreeWidget(PListSearch), "LVSearchData");
    // Columns: 0 the hit text, 1 the one-based page, 2 the start and 3 the length.
    // LVSearchDataClick reads back the two hidden ones.
    LVSearchData->setColumnCount(4);
    LVSearchData->setHeaderHidden(true);
    LVSearchData->setRootIsDecorated(false);
    LVSearchData->setUniformRowHeights(true);
    LVSearchData->setSelectionBehavior(QAbstractItemView::SelectRows);
    LVSearchData->setSelectionMode(QAbstractItemView::SingleSelection);
    LVSearchData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LVSearchData->header()->setStretchLastSection(false);
    LVSearchData->setColumnWidth(0, 100);
    LVSearchData->setColumnWidth(1, 32);
    LVSearchData->setColumnHidden(2, true);
    LVSearchData->setColumnHidden(3, true);
    // Grid lines; a styled item needs its selection colours spelt out, or the chosen hit
    // would show as an empty row.
    LVSearchData->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d6d6d6; "
                                               "border-bottom: 1px solid #d6d6d6; }"
                                               "QTreeView::item:selected { background: #2f7fd0; color: white; }"));
    connect(LVSearchData, &QTreeWidget::itemClicked, this, [this] { LVSearchDataClick(); });
    // Both click and activation (Enter, double click) jump to the hit, so the list works from the
    // keyboard too.
    connect(LVSearchData, &QTreeWidget::itemActivated, this, [this] { LVSearchDataClick(); });
    list->addWidget(LVSearchData, 1);
    // layoutView reads this width to carve the list out of the right edge.
    PListSearch->setFixedWidth(187);
    PListSearch->hide();
}

// --- layout ----------------------------------------------------------------------------

void TFViewPDF::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutView();
    // Must follow layoutView, since TAturClick sizes the gauge from the PViewVideo size that
    // layoutView has just set.
    TAturClick();
}

void TFViewPDF::layoutView() {
    PViewVideo->setGeometry(rect());
    const int w = PViewVideo->width(), h = PViewVideo->height();
    pnButtons->setGeometry(0, 0, w, pnButtons->height());
    const int top = pnButtons->height();
    // isVisibleTo also counts the list while the window itself is hidden, so the layout is right
    // before the first show.
    const int listWidth = PListSearch->isVisible() || PListSearch->isVisibleTo(this) ? PListSearch->width() : 0;
    if (listWidth > 0)
        PListSearch->setGeometry(w - listWidth, top, listWidth, h - top);
    // The view keeps a margin in which the download gauge shows around it.
    constexpr int m = 3;
    // Example: a 1110 px wide window with the list open gives 1110 - 187 - 6 = 917 px for the
    // document; max keeps tiny windows from giving negative sizes.
    PDFium->setGeometry(m, top + m, std::max(0, w - listWidth - 2 * m), std::max(0, h - top - 2 * m));
    // The message is at most 560 px wide and 20 px narrower than the view, but never under 120: a
    // 917 px view gives 560, a 300 px view gives 280.
    const int msgWidth = std::min(PDFium->width() - 20, 560);
    LDownloadMessage->setFixedWidth(std::max(120, msgWidth));
    LDownloadMessage->adjustSize();
    LDownloadMessage->move(PDFium->x() + (PDFium->width() - LDownloadMessage->width()) / 2, PDFium->y() + 40);
    LDownloadMessage->raise();
    // Raised last, so the shortcut panel stays above the message.
    PInfo->raise();
}

void TFViewPDF::TAturClick() {
    // 5 px larger than the area and lowered behind every sibling, so the gauge shows only in the
    // margin around the document.
    ProgressBarDownload->setGeometry(0, 0, PViewVideo->width() + 5, PViewVideo->height() + 5);
    ProgressBarDownload->lower();
    // Column 0 takes the list width minus the 32 px page column and 29 px, e.g. 187 - 32 - 29 =
    // 126.
    LVSearchData->setColumnWidth(0, std::max(0, LVSearchData->width() - LVSearchData->columnWidth(1) - 29));
}

// --- labels, zoom, pages, tools -------------------------------------------------------

void TFViewPDF::OnPDFiumPaint() {
    // PageIndex is zero-based and the label one-based: index 0 of 12 shows "1 / 12".
    lbPages->setText(QStringLiteral("%1 / %2").arg(PDFium->PageIndex() + 1).arg(PDFium->PageCount()));
    LZoom->setText(QString::number(std::lround(PDFium->Zoom())));
}

void TFViewPDF::BtnZoomMClick() {
    // Custom mode first, so a fit-width or fit-height mode does not override the new zoom.
    PDFium->SetZoomMode(pdfview::zmCustom);
    // The step comes from the host's setting text, and is an empty text when no callback is set.
    const int step = download::ZoomStep(ViewerHost().zoomStep ? ViewerHost().zoomStep() : QString());
    PDFium->SetZoom(PDFium->Zoom() - float(step));
    LZoom->setText(QString::number(std::lround(PDFium->Zoom())));
}

void TFViewPDF::BtnZoomPClick() {
    PDFium->SetZoomMode(pdfview::zmCustom);
    const int step = download::ZoomStep(ViewerHost().zoomStep ? ViewerHost().zoomStep() : QString());
    PDFium->SetZoom(PDFium->Zoom() + float(step));
    LZoom->setText(QString::number(std::lround(PDFium->Zoom())));
}

void TFViewPDF::BtnFHeightClick() { PDFium->SetZoomMode(pdfview::zmPageLevel); }
void TFViewPDF::BtnFWidthClick() { PDFium->SetZoomMode(pdfview::zmPageWidth); }
void TFViewPDF::BtnFirstClick() { PDFium->GoPage(0); }
void TFViewPDF::BtnPrevClick() { PDFium->PrevPage(); }
void TFViewPDF::BtnNextClick() { PDFium->NextPage(); }
// Indexes are zero-based, so the last page is PageCount - 1.
void TFViewPDF::BtnLastClick() { PDFium->GoPage(PDFium->PageCount() - 1); }

void TFViewPDF::setToolMarks(bool hand) {
    // The active tool's bar is aqua and the other red.
    setBarColour(SHT, hand ? kAqua : kRed);
    setBarColour(SST, hand ? kRed : kAqua);
}

void TFViewPDF::ISTClick() {
    PDFium->SetHandTool(false);
    setToolMarks(false);
}

void TFViewPDF::IHTClick() {
    PDFium->SetHandTool(true);
    setToolMarks(true);
}

void TFViewPDF::copy1Click() {
    // Puts the selection into the search box as well, so Enter then searches for it.
    edSearch->setText(PDFium->GetSelectionText());
    PDFium->CopyToClipboard();
}

// --- search --------------------------------------------------------------------------

void TFViewPDF::edSearchInvokeSearch() {
    if (edSearch->text().isEmpty())
        return;
    if (CBClikList) {
        // After a hit shown from the list, search the whole document again.
        PDFium->GoPage(0);
        BtnFindTextClick();
        PDFium->GoPage(0);
        PDFium->LoadVisiblePages();
        BtnFindTextClick();
    } else {
        BtnFindTextClick();
    }
    // Cleared after either path, so the next Enter takes the single pass until a hit is shown
    // again.
    CBClikList = false;
}

void TFViewPDF::BtnFindTextClick() {
    LVSearchData->clear();
    const QString text = edSearch->text();
    QList<QTreeWidgetItem*> items;
    // The wait cursor is set before the loop and restored right after it, because the override
    // stays until it is restored.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Each true return leaves one hit record in GetSearchText; the loop ends when Search finds no
    // more.
    while (PDFium->Search(text, true, true)) {
        pdfview::HitRecord hit;
        // The numbers are the record's last three fields, whatever the text holds.
        if (!pdfview::ParseHitRecord(PDFium->GetSearchText(), hit))
            continue;
        auto* item = new QTreeWidgetItem({hit.text, QString::number(hit.page), QString::number(hit.start),
                                          QString::number(hit.length)});
        item->setTextAlignment(1, Qt::AlignCenter);
        items << item;
    }
    QApplication::restoreOverrideCursor();
    // Items are added in one batch, not one by one while the search runs.
    LVSearchData->addTopLevelItems(items);
    // e.g. three hits show "3 Data".
    BtnDataSearch->setText(QString::number(items.size()) + QStringLiteral(" Data"));
    PListSearch->show();
    // Showing the list changes the width left for the view, so the layout and the column width are
    // redone.
    layoutView();
    TAturClick();
}

void TFViewPDF::LVSearchDataClick() {
    QTreeWidgetItem* item = LVSearchData->currentItem();
    if (!item)
        return;
    // Column 1 is one-based; "4" becomes index 3.
    const int page = item->text(1).toInt() - 1;
    PDFium->ViewDataSearch(item->text(0), page, item->text(2).toInt(), item->text(3).toInt());
    // Marks that a list hit is on screen, so the next search rescans the whole document.
    CBClikList = true;
    // Focus goes back to the document, so the keyboard shortcuts act on it.
    PDFium->setFocus();
}

void TFViewPDF::FindNextHit() {
    if (edSearch->text().isEmpty()) {
        edSearch->setFocus(Qt::ShortcutFocusReason);
        return;
    }
    // Walk the result list when there is one; otherwise let the view find the next hit.
    const int n = LVSearchData->topLevelItemCount();
    if (n > 0 && PListSearch->isVisible()) {
        // With no current row the index is -1, so the first step picks row 0. Rows wrap: with 3
        // rows, from row 2 the next is (2 + 1) % 3 = 0.
        const int row = LVSearchData->currentItem() ? LVSearchData->indexOfTopLevelItem(LVSearchData->currentItem()) : -1;
        LVSearchData->setCurrentItem(LVSearchData->topLevelItem((row + 1) % n));
        LVSearchDataClick();
        return;
    }
    PDFium->Search(edSearch->text(), true, false);
}

// --- timers -----------------------------------------------------------------------------

void TFViewPDF::TmrCloseTimer() {
    // Checked on every tick; a "1" closes only the document, and the window stays open.
    if (ViewerHost().closeFlag && ViewerHost().closeFlag() == QLatin1String("1"))
        PDFium->CloseDocument();
}

void TFViewPDF::closeEvent(QCloseEvent* event) {
    // Saved before the document closes, because rememberView needs its pages.
    rememberView();
    PDFium->CloseDocument();
    QWidget::closeEvent(event);
}

// --- downloads --------------------------------------------------------------------------

bool TFViewPDF::downloading() const { return FClient && FClient->running(); }

QString TFViewPDF::downloadMessage() const { return LDownloadMessage->isHidden() ? QString() : LDownloadMessage->text(); }

void TFViewPDF::showMessage(const QString& text) {
    LDownloadMessage->setText(text);
    // An empty text hides the label, and the relayout re-centres it for the new size.
    LDownloadMessage->setVisible(!text.isEmpty());
    layoutView();
}

void TFViewPDF::TmrDwdTimer() {
    TAturClick();
    // Stopped first, so a tick starts one download only.
    TmrDwd->stop();
    BStartDownloadClick();
}

void TFViewPDF::BStartDownloadClick() {
    // A second start is ignored while a transfer runs.
    if (downloading())
        return;
    QString error;
    const QString folder = hostTempFolder();
    // The temp name is built from the folder and the current time; an empty name means failure,
    // with the reason in error.
    const QString name = download::CreateTempFile(folder, QDateTime::currentDateTime(), &error);
    // The previous lesson's position is saved and its document released before the new download.
    rememberView();
    PDFium->CloseDocument();
    // Cleared, so rememberView saves nothing under the old address until the new document is
    // shown.
    FDocumentAddress.clear();
    if (name.isEmpty()) {
        showMessage(QStringLiteral("The lesson could not be downloaded: no temporary file (%1)").arg(error));
        // Listeners hear the end even when nothing was started.
        emit downloadEnded();
        return;
    }
    EditFileName = name;
    LFileName = QDir(folder).filePath(name);
    SampleDownload();
}

void TFViewPDF::SampleDownload() {
    // "0" marks a lesson download for DoEndDownload and the destructor.
    stdwd = QStringLiteral("0");
    showMessage({});
    startDownload(EditURL, false);
}

void TFViewPDF::Downloadupdate() {
    if (downloading())
        return;
    const TViewerHost& host = ViewerHost();
    const QString folder = hostDataFolder();
    QDir().mkpath(folder);
    // The setup always downloads to the same name in the data folder, so a new update replaces the
    // last one.
    LFileName = QDir(folder).filePath(QStringLiteral("tamviksetup"));
    if (host.gauge)
        host.gauge->show();
    stdwd = QStringLiteral("1");
    // Stays false until finishUpdate accepts the file, which keeps TmrTimer from offering an
    // install.
    FUpdateVerified = false;
    if (host.status)
        host.status->setText(QStringLiteral("Download Setup Build ") + QString::number(hostBuild()));
    const QString address = host.updateAddress ? host.updateAddress() : QString();
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), address, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("UpdateAddressBox"));
    // Modal: the download starts only after the address box is dismissed.
    box.exec();
    startDownload(address, true);
}

void TFViewPDF::startDownload(const QString& address, bool update) {
    // The size is unknown until headDone; -1 gives a busy gauge.
    FHeadSize = -1;
    setGaugeRange(-1);
    LabelGlobalSpeed = download::SpeedText(0);
    download::DownloadRequest r;
    r.url = QUrl(address);
    r.fileName = LFileName;
    if (update)
        r.signatureUrl = QUrl(address + QStringLiteral(".sig"));
    FClient->start(r);
}

void TFViewPDF::setGaugeRange(qint64 size) {
    // Gauges count in int: very large files count in KiB. An unknown size shows a busy gauge.
    FGaugeUnit = size > qint64(INT_MAX) ? 1024 : 1;
    // Any negative size gives range 0..0, which a progress bar draws as busy.
    const int max = size < 0 ? 0 : int(size / FGaugeUnit);
    ProgressBarDownload->setRange(0, max);
    ProgressBarDownload->setValue(0);
    // The host gauge follows only update downloads.
    if (stdwd == QLatin1String("1") && ViewerHost().gauge) {
        ViewerHost().gauge->setRange(0, max);
        ViewerHost().gauge->setValue(0);
    }
}

void TFViewPDF::headDone(const download::HeadReply& head) {
    if (!head.error.isEmpty()) {
        Memo1 << QStringLiteral("Head failed: %1").arg(head.error);
        // With no size the gauges stay busy.
        return;
    }
    Memo1 << QStringLiteral("Head response: %1 - %2").arg(QString::number(head.status), head.reason);
    // Only a 2xx reply's size is trusted; a 404 leaves the size unknown (-1).
    FHeadSize = head.status >= 200 && head.status < 300 ? head.size : -1;
    setGaugeRange(FHeadSize);
    LabelGlobalSpeed = download::SpeedText(0);
    Memo1 << QStringLiteral("Downloading: \"%1\" (%2 Bytes) into \"%3\"")
                 .arg(stdwd == QLatin1String("1") ? QFileInfo(LFileName).fileName() : EditFileName,
                      QString::number(FHeadSize), LFileName);
}

void TFViewPDF::ReceiveDataEvent(qint64 bytesRead, qint64 bytesPerSecond) {
    const TViewerHost& host = ViewerHost();
    // Bytes are turned into gauge units and capped at INT_MAX before the int cast.
    const int value = int(std::min<qint64>(bytesRead / FGaugeUnit, INT_MAX));
    if (ProgressBarDownload->maximum() > 0)
        ProgressBarDownload->setValue(std::min(value, ProgressBarDownload->maximum()));
    LabelGlobalSpeed = download::SpeedText(bytesPerSecond);
    qint64 progress = bytesRead, maximum = FHeadSize;
    if (host.gauge) {
        if (host.gauge->maximum() > 0)
            host.gauge->setValue(std::min(value, host.gauge->maximum()));
        // With a host gauge the status counts what that gauge shows, in bytes: value 2000 at unit
        // 1024 reads as 2,048,000.
        progress = qint64(host.gauge->value()) * FGaugeUnit;
        maximum = qint64(host.gauge->maximum()) * FGaugeUnit;
    }
    // Negative values, such as an unknown size of -1, are shown as 0.
    const QString status = download::StatusText(hostBuild(), bytesPerSecond, std::max<qint64>(0, progress),
                                                 std::max<qint64>(0, maximum));
    if (host.status)
        host.status->setText(status);
    if (host.refreshButton)
        host.refreshButton->setText(download::SpeedText(bytesPerSecond) + status);
}

void TFViewPDF::DoEndDownload(const download::DownloadResult& result) {
    const TViewerHost& host = ViewerHost();
    // A positive status means a reply arrived; finishLesson and finishUpdate then decide whether
    // it can be used.
    if (result.status > 0) {
        Memo1 << QStringLiteral("Download Finished!")
              << QStringLiteral("Status: %1 - %2").arg(QString::number(result.status), result.reason);
        if (host.status)
            host.status->setText(QStringLiteral("Download Setup Build ") + QString::number(hostBuild()) +
                                 QStringLiteral(" Finished!"));
        if (host.gauge && stdwd == QLatin1String("1"))
            host.gauge->hide();
    }
    if (stdwd == QLatin1String("0"))
        finishLesson(result);
    else
        finishUpdate(result);
    // Emitted after either branch, once per finished transfer.
    emit downloadEnded();
}

void TFViewPDF::finishLesson(const download::DownloadResult& r) {
    QString failure;
    // Checked in order: a network error, then a non-2xx status, then a short body. The size is
    // compared only when one was announced: 800 of 1000 gives "only 800 of 1000 bytes arrived".
    if (!r.error.isEmpty())
        failure = r.error;
    else if (r.status < 200 || r.status >= 300)
        failure = download::StatusPhrase(r.status, r.reason);
    else if (r.announcedSize >= 0 && r.received != r.announcedSize)
        failure = QStringLiteral("only %1 of %2 bytes arrived").arg(r.received).arg(r.announcedSize);
    if (!failure.isEmpty()) {
        Memo1 << QStringLiteral("Download failed: ") + failure;
        showMessage(QStringLiteral("The lesson could not be downloaded: ") + failure);
        // The partial file is replaced with the fixed lines.
        overwriteTempFile();
        return;
    }
    // The file into memory (in 1 MiB blocks), the document from memory.
    TamStream.clear();
    QFile file(LFileName);
    if (file.open(QIODevice::ReadOnly)) {
        // Reserving the file size avoids growing the array block by block.
        TamStream.reserve(qsizetype(file.size()));
        QByteArray block(1 << 20, Qt::Uninitialized);
        // read returns 0 at the end and -1 on error, and both end the loop. If open failed, the
        // array stays empty and showLessonDocument reports an unreadable document.
        for (qint64 n; (n = file.read(block.data(), block.size())) > 0;)
            TamStream.append(block.constData(), qsizetype(n));
        file.close();
    }
    showLessonDocument();
    // The document is in memory now, so the file on disk is overwritten.
    overwriteTempFile();
}

void TFViewPDF::showLessonDocument() {
    {
        // The buffer reads TamStream in place, so its scope ends before TamStream is reset.
        QBuffer buffer(&TamStream);
        buffer.open(QIODevice::ReadOnly);
        PDFium->LoadFromStream(&buffer);
    }
    // The view holds the document now; the downloaded bytes are not needed twice.
    TamStream = QByteArray();
    if (PDFium->PageCount() <= 0) {
        // FPDF_ERR_PASSWORD is PDFium's error for a wrong or missing password; any other failure
        // is reported as an unreadable file.
        showMessage(PDFium->Error() == FPDF_ERR_PASSWORD
                        ? QStringLiteral("The lesson could not be opened: the document password does not match")
                        : QStringLiteral("The lesson could not be opened: it is not a readable PDF document"));
        return;
    }
    showMessage({});
    // Set only for a document that opened, so rememberView saves positions of real lessons only.
    FDocumentAddress = EditURL;
    PDFium->LoadVisiblePages();
    const download::ViewMemory memory(memoryFile());
    if (const auto seen = memory.Recall(FDocumentAddress)) {
        // A saved page past the end is clamped: page 40 in a 12-page lesson becomes 11.
        const int page = std::clamp(seen->page, 0, PDFium->PageCount() - 1);
        // Fit modes are restored as modes; anything else restores the saved zoom as a custom zoom.
        if (seen->zoomMode == pdfview::zmPageLevel || seen->zoomMode == pdfview::zmPageWidth) {
            PDFium->SetZoomMode(pdfview::TZoomMode(seen->zoomMode));
        } else {
            PDFium->SetZoomMode(pdfview::zmCustom);
            PDFium->SetZoom(seen->zoom);
        }
        PDFium->GoPage(page);
        PDFium->LoadVisiblePages();
    } else {
        // A first visit opens fitted to the page height.
        PDFium->SetZoomMode(pdfview::zmPageLevel);
    }
    // A hit requested before the document arrived is applied now.
    applyPageHit();
    OnPDFiumPaint();
}

void TFViewPDF::ShowPageHit(int page, const QStringList& texts) {
    FHitPage = page;
    FHitTexts = texts;
    // Without a document the hit waits in the fields until showLessonDocument applies it.
    if (PDFium->PageCount() > 0)
        applyPageHit();
}

void TFViewPDF::applyPageHit() {
    // FHitPage is one-based, and under 1 means there is no pending hit.
    if (FHitPage < 1 || PDFium->PageCount() <= 0)
        return;
    // A page past the end is clamped: hit page 20 in a 12-page document gives index 11.
    const int index = std::clamp(FHitPage, 1, PDFium->PageCount()) - 1;
    const QStringList texts = std::exchange(FHitTexts, {});
    // Texts and page are taken and cleared, so a hit is applied once.
    FHitPage = 0;
    PDFium->ClearSelection();  // an earlier hit is not this one
    PDFium->GoPage(index);
    PDFium->LoadVisiblePages();
    if (TPDFPage* page = PDFium->GetPage(index)) {
        // Texts are tried in order; the first one found on the page is shown and the rest are
        // ignored. If none is found, the page is still shown.
        for (const QString& text : texts) {
            const IPDFSearchTextPtr search = page->Search(text, 0);
            if (!search || !search->FindNext())
                continue;
            int start = 0, length = 0;
            search->GetPosition(start, length);
            // The search box holds the text: Enter lists every hit of it in the document.
            edSearch->setText(text);
            PDFium->ViewDataSearch(text, index, start, length);
            CBClikList = true;
            break;
        }
    }
    PDFium->setFocus();
    OnPDFiumPaint();
}

void TFViewPDF::overwriteTempFile() {
    if (LFileName.isEmpty())
        return;
    QFile file(LFileName);
    // Truncates to the fixed lines, each ending in a line break. If the file cannot be opened it
    // is left as it is.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        file.write((MBuat.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

void TFViewPDF::finishUpdate(const download::DownloadResult& r) {
    const TViewerHost& host = ViewerHost();
    download::UpdateFacts facts;
    facts.fileName = LFileName;
    facts.networkError = r.error;
    facts.status = r.status;
    facts.reason = r.reason;
    // Without a size in the reply, the HEAD size is used.
    facts.announcedSize = r.announcedSize >= 0 ? r.announcedSize : FHeadSize;
    facts.received = r.received;
    facts.signatureFetched = r.signatureFetched;
    facts.signatureError = r.signatureError;
    facts.signature = r.signature;
    // A key from the host takes precedence over the default.
    facts.publicKey = host.updatePublicKey.isEmpty() ? download::DefaultUpdatePublicKey() : host.updatePublicKey;
    const download::UpdateVerdict verdict = download::CheckUpdate(facts);
    if (!verdict.accepted) {
        FUpdateVerified = false;
        // A rejected setup file is removed, so it cannot be run later.
        QFile::remove(LFileName);
        Memo1 << verdict.reason;
        if (host.gauge)
            host.gauge->hide();
        if (host.status)
            host.status->setText(verdict.reason);
        QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(),
                        verdict.reason + QStringLiteral("\nThe program keeps running with this build."), QMessageBox::Ok);
        box.setObjectName(QStringLiteral("UpdateRefusedBox"));
        box.exec();
        return;
    }
    // Owner-only read, write and execute, so the file can be started.
    QFile::setPermissions(LFileName, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FUpdateVerified = true;
    // The install question comes on the timer's tick.
    Tmr->start();
}

void TFViewPDF::TmrTimer() {
    Tmr->stop();
    // Both are checked again, since a lesson download or another update may have changed them
    // since the timer started.
    if (stdwd != QLatin1String("1") || !FUpdateVerified)
        return;
    QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(),
                    QStringLiteral("Apakah anda ingin menginstal setup terbaru ?"), QMessageBox::Yes | QMessageBox::No);
    box.setObjectName(QStringLiteral("InstallQuestionBox"));
    if (box.exec() != QMessageBox::Yes)
        return;
    const TViewerHost& host = ViewerHost();
    QString error;
    // The host callback returns an error text, and an empty text means success. Otherwise the
    // setup starts in its own folder.
    if (host.startDetached) {
        error = host.startDetached(LFileName);
    } else if (!QProcess::startDetached(LFileName, {}, QFileInfo(LFileName).absolutePath())) {
        error = QStringLiteral("the system refused to start it");
    }
    if (!error.isEmpty()) {
        QMessageBox::warning(nullptr, QApplication::applicationDisplayName(),
                             QStringLiteral("The new setup could not be started: ") + error);
        return;
    }
    // The program exits only after the setup started.
    if (host.exitProgram)
        host.exitProgram();
}

// --- view memory -------------------------------------------------------------------------

QString TFViewPDF::memoryFile() const { return QDir(hostDataFolder()).filePath(QStringLiteral("viewmemory.json")); }

void TFViewPDF::rememberView() {
    // Nothing is saved without an address, a loaded document or a valid page.
    if (FDocumentAddress.isEmpty() || PDFium->PageCount() <= 0 || PDFium->PageIndex() < 0)
        return;
    download::ViewMemory memory(memoryFile());
    // Stores the zero-based page, the zoom and the mode as an int; showLessonDocument reads the
    // same fields back.
    memory.Remember(FDocumentAddress, {PDFium->PageIndex(), PDFium->Zoom(), int(PDFium->ZoomMode())});
}

} // namespace tamvik
