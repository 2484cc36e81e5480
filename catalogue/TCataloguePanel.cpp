/*
 * Builds the catalogue panel's widgets and runs its loads: a snapshot download, a table build from
 * a web-service query, a local tree file read and a document search. Each load opens a Job, which
 * sets the shared FBusy flag and locks the refresh button and the search box, so a second load
 * started while the first pumps the event loop is refused and returns false. A table build calls
 * showLoading to swap the tree for the progress bar and checklist. Its Progress observer feeds
 * setGauges and setEcontent21, and it ends in showReady once the model holds the new nodes. pump
 * and pumpSometimes keep the window live during loads, so input, or the panel's own deletion, can
 * happen in the middle of one; SearchDocuments checks a QPointer after each such point.
 */
#include "TCataloguePanel.h"

#include "CatalogueError.h"
#include "Platform.h"
#include "TCatalogueLoader.h"
#include "TCatalogueModel.h"
#include "TDocHitList.h"
#include "TTreeNodes.h"
#include "TWebserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QProgressBar>
#include <QScopeGuard>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <numeric>

namespace tamvik::catalogue {

namespace {

// Least gap in milliseconds between event-loop turns while a build reports rows or categories;
// rowsDone and pumpSometimes skip the pump until this much time has passed since the last one.
constexpr int kPumpIntervalMs = 25;

// Draws an 18 by 18 disc in fill with an outline one and a half times darker and, when tick is
// set, a white check mark; the constructor makes the grey, orange and green checklist pictures
// from it.
QPixmap statusPicture(const QColor& fill, bool tick) {
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(150));
    p.setBrush(fill);
    // The 1.5 pixel offset and 15 pixel diameter keep the antialiased outline inside the 18 pixel
    // square.
    p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
    if (tick) {
        p.setPen(QPen(Qt::white, 2));
        p.drawPolyline(QPolygonF({QPointF(5, 9.5), QPointF(8, 12.5), QPointF(13, 6)}));
    }
    return pixmap;
}

// Lays the checklist over the progress bar, inset by 3 pixels on every side.
class InsetFilter : public QObject {
public:
    InsetFilter(QWidget* over, QObject* parent) : QObject(parent), FOver(over) {}
    // Both events reset the geometry, so the overlay matches the bar whenever it appears or
    // changes size; returning false lets the bar handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            FOver->setGeometry(static_cast<QWidget*>(watched)->rect().adjusted(3, 3, -3, -3));
        return false;
    }

private:
    QWidget* FOver;
};

// Keeps the tree's notice across the top of its viewport, as tall as its wrapped text.
class NoticeFilter : public QObject {
public:
    NoticeFilter(QLabel* notice, QObject* parent) : QObject(parent), FNotice(notice) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            place(static_cast<QWidget*>(watched)->width());
        return false;
    }
    // Leaves a 6 pixel margin on each side but never goes below 40 pixels: a 300 pixel viewport
    // gives a notice 288 wide at (6, 6), as tall as its wrapped text needs at that width.
    void place(int width) {
        const int w = qMax(40, width - 12);
        FNotice->setGeometry(6, 6, w, FNotice->heightForWidth(w));
    }

private:
    QLabel* FNotice;
};

} // namespace

// Marks the panel busy for the length of one load and refuses a second one.
class TCataloguePanel::Job {
public:
    // A Job made while FBusy is set is refused: it touches nothing, and its destructor leaves the
    // state to the Job that set it.
    explicit Job(TCataloguePanel& panel) : FPanel(panel), FStarted(!panel.FBusy) {
        if (!FStarted)
            return;
        FPanel.FBusy = true;
        FPanel.FBtnRefreshData->setEnabled(false);
        FPanel.FSearchContent->setReadOnly(true);
        emit FPanel.busyChanged(true);
    }
    // Undoes the constructor when the scope ends, whether by return or by exception, so every exit
    // from a load frees the button and the search box again.
    ~Job() {
        if (!FStarted)
            return;
        FPanel.FBusy = false;
        FPanel.FBtnRefreshData->setEnabled(true);
        FPanel.FSearchContent->setReadOnly(false);
        emit FPanel.busyChanged(false);
    }
    bool started() const { return FStarted; }

private:
    TCataloguePanel& FPanel;
    bool FStarted;
};

// Moves the bars and the checklist while a table build runs.
class TCataloguePanel::Progress : public TBuildObserver {
public:
    explicit Progress(TCataloguePanel& panel) : FPanel(panel) {}
    // The total becomes the bars' maximum, and the pump is immediate so the empty bar is painted
    // before any rows arrive.
    void buildStarted(int total) override {
        FPanel.setGauges(0, total);
        FPanel.pump();
    }
    // Each category name goes through setEcontent21, which moves the checklist and pumps at most
    // every kPumpIntervalMs.
    void categoryStarted(const QString& name) override { FPanel.setEcontent21(name); }
    void rowsDone(int done) override {
        FDone = done;
        // The count is kept on every call, but the bars and the event loop are touched only after
        // kPumpIntervalMs, so a build of many rows does not repaint once per row.
        if (FPanel.FLastPump.hasExpired(kPumpIntervalMs)) {
            FPanel.setGauges(done);
            FPanel.pump();
        }
    }
    int done() const { return FDone; }

private:
    TCataloguePanel& FPanel;
    int FDone = 0;
};

// Builds the widgets from top to bottom: search row, menu row, tree with its floating notice,
// document status and hit list, then the vertical bar with the nine-row checklist over it. The
// tree, the hit list and the bar share the stretch, and show or hide decides which of them fills
// it. The load timer is only configured here; nothing loads until it is started.
TCataloguePanel::TCataloguePanel(QWidget* parent)
    : QWidget(parent),
      FPelamFile(QStringLiteral("pelam.vn")),
      FTamvikKeFile(QStringLiteral("tamvik.ke")),
      FIDasar(statusPicture(QColor(0xb0, 0xb0, 0xb0), false)),
      FIProses(statusPicture(QColor(0xf0, 0x90, 0x20), false)),
      FICheckfull(statusPicture(QColor(0x2e, 0x9d, 0x42), true)) {
    setObjectName(QStringLiteral("PSlide"));
    // All nine rows start as Waiting, matching the grey FIDasar picture that each row's icon gets
    // below.
    FChecklist.fill(TCheckState::Waiting);
    // The default reporter; setErrorReporter replaces it, and reportError does nothing if it was
    // replaced by an empty function.
    FReportError = [this](const QString& message) {
        QMessageBox::critical(window(), platform::applicationTitle(), message);
    };

    FSearchContent = new QLineEdit(this);
    FSearchContent->setObjectName(QStringLiteral("SearchContent"));
    FSearchContent->setToolTip(QStringLiteral("Search"));
    FSearchContent->setPlaceholderText(QStringLiteral("Search"));
    QAction* search = FSearchContent->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                                QLineEdit::TrailingPosition);
    search->setObjectName(QStringLiteral("SearchContentButton"));
    // Both the trailing search icon and Enter run the same slot, which chooses between the
    // catalogue search and the document search by FDocumentMode.
    connect(search, &QAction::triggered, this, &TCataloguePanel::SearchContentInvokeSearch);
    connect(FSearchContent, &QLineEdit::returnPressed, this, &TCataloguePanel::SearchContentInvokeSearch);
    FSearchInDocuments = new QCheckBox(QStringLiteral("in documents"), this);
    FSearchInDocuments->setObjectName(QStringLiteral("SearchInDocuments"));
    FSearchInDocuments->setToolTip(QStringLiteral("Search the text of the course documents instead of the lesson names"));
    connect(FSearchInDocuments, &QCheckBox::toggled, this, &TCataloguePanel::setDocumentMode);

    auto* menu = new QWidget(this);
    menu->setObjectName(QStringLiteral("PMenuATas"));
    FBtnRefreshData = new QPushButton(QStringLiteral("Refresh Data"), menu);
    FBtnRefreshData->setObjectName(QStringLiteral("BtnRefreshData"));
    QFont buttonFont(QStringLiteral("Tahoma"));
    buttonFont.setPixelSize(11);
    buttonFont.setBold(true);
    buttonFont.setItalic(true);
    FBtnRefreshData->setFont(buttonFont);
    connect(FBtnRefreshData, &QPushButton::clicked, this, &TCataloguePanel::BtnRefreshDataClick);
    FSpinEdit1 = new QSpinBox(menu);
    FSpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // The value is set before the connect below, so the start value of 10 does not call
    // SpinEdit1Change and override the tree's 13 pixel font.
    FSpinEdit1->setRange(8, 17);
    FSpinEdit1->setValue(10);
    connect(FSpinEdit1, &QSpinBox::valueChanged, this, &TCataloguePanel::SpinEdit1Change);
    FMenuRow = new QBoxLayout(QBoxLayout::LeftToRight, menu);
    FMenuRow->setContentsMargins(0, 0, 0, 0);
    FMenuRow->addWidget(FBtnRefreshData, 1);
    FMenuRow->addWidget(FSpinEdit1);

    FTVVantor = new QTreeView(this);
    FTVVantor->setObjectName(QStringLiteral("TVVantor"));
    // The model is a child of the tree, so Qt deletes it together with the tree.
    FModel = new TCatalogueModel(FTVVantor);
    FTVVantor->setModel(FModel);
    FTVVantor->setHeaderHidden(true);
    FTVVantor->setUniformRowHeights(true);  // constant-time scrolling over large catalogues
    FTVVantor->setIndentation(19);
    FTVVantor->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTVVantor->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTVVantor->setExpandsOnDoubleClick(true);
    FTVVantor->setIconSize(QSize(16, 16));
    FTVVantor->setStyleSheet(QStringLiteral("QTreeView#TVVantor { background: white; }"));
    QFont treeFont(QStringLiteral("Tahoma"));
    treeFont.setPixelSize(13);
    FTVVantor->setFont(treeFont);
    // The notice is a child of the viewport, so it floats over the rows instead of taking a layout
    // slot; NoticeFilter follows the viewport's width.
    FNotice = new QLabel(FTVVantor->viewport());
    FNotice->setObjectName(QStringLiteral("TVVantorNotice"));
    FNotice->setWordWrap(true);
    FNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FNotice->setStyleSheet(QStringLiteral("QLabel#TVVantorNotice { color: #505050; background: transparent; }"));
    FNotice->hide();
    auto* noticeFilter = new NoticeFilter(FNotice, this);
    FTVVantor->viewport()->installEventFilter(noticeFilter);
    // A reset that leaves top-level rows hides the notice; a reset to an empty tree keeps whatever
    // notice the load set.
    connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (FModel->rowCount() > 0)
            setNotice(QString());
    });
    // nodeAt yields null for an index without a node, and then no signal goes out.
    connect(FTVVantor, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const TTreeNode* node = FModel->nodeAt(index))
            emit nodeDoubleClicked(node->Text, node->Level());
    });

    FLDocSearch = new QLabel(this);
    FLDocSearch->setObjectName(QStringLiteral("LDocSearch"));
    FLDocSearch->setWordWrap(true);
    FLDocSearch->setTextFormat(Qt::PlainText);
    FLDocSearch->setContentsMargins(4, 2, 4, 2);
    FLDocSearch->setStyleSheet(QStringLiteral("QLabel#LDocSearch { color: #505050; }"));
    FLDocSearch->hide();
    FLVDocHits = new TDocHitList(this);
    FLVDocHits->setObjectName(QStringLiteral("LVDocHits"));
    FLVDocHits->setFont(treeFont);
    FLVDocHits->setStyleSheet(QStringLiteral("QListWidget#LVDocHits { background: white; }"));
    FLVDocHits->hide();
    // The hit is sent with the text of the search that produced the list, not the box's current
    // text, which may have been edited since.
    connect(FLVDocHits, &TDocHitList::hitActivated, this,
            [this](const TDocHit& hit) { emit docHitActivated(hit, FDocSearchText); });

    FGGetServerTv = new QProgressBar(this);
    FGGetServerTv->setObjectName(QStringLiteral("GGetServerTv"));
    FGGetServerTv->setOrientation(Qt::Vertical);
    FGGetServerTv->setTextVisible(false);
    FGGetServerTv->setStyleSheet(QStringLiteral("QProgressBar { background: #FFF8DC; border: none; }"
                                                "QProgressBar::chunk { background: aqua; }"));
    // The bar shares the tree's place: a vertical bar would otherwise keep to its narrow
    // hint and leave the checklist laid over it a sliver.
    FGGetServerTv->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    FGGetServerTv->hide();

    // As a child of the bar, the checklist shows and hides with it; InsetFilter keeps it 3 pixels
    // inside the bar.
    FPceklis = new QWidget(FGGetServerTv);
    FPceklis->setObjectName(QStringLiteral("Pceklis"));
    // Half see-through: the rows stay readable and the bar rising behind them shows.
    FPceklis->setAttribute(Qt::WA_StyledBackground);
    FPceklis->setStyleSheet(QStringLiteral("QWidget#Pceklis { background: rgba(255, 255, 255, 150); }"));
    auto* checkLayout = new QVBoxLayout(FPceklis);
    checkLayout->setContentsMargins(4, 4, 4, 4);
    checkLayout->setSpacing(0);
    QFont labelFont(QStringLiteral("Tahoma"));
    labelFont.setPixelSize(9);
    labelFont.setBold(true);
    for (int i = 0; i < 9; ++i) {
        auto* row = new QWidget(FPceklis);
        // Row names are zero-padded to two digits, i = 0 giving PA01 and i = 8 giving PA09, while
        // the icon and label names below are not (I1, LL1).
        row->setObjectName(QStringLiteral("PA%1").arg(i + 1, 2, 10, QLatin1Char('0')));
        row->setFixedHeight(22);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(2, 0, 2, 0);
        FI[static_cast<size_t>(i)] = new QLabel(row);
        FI[static_cast<size_t>(i)]->setObjectName(QStringLiteral("I%1").arg(i + 1));
        FI[static_cast<size_t>(i)]->setFixedSize(18, 18);
        FI[static_cast<size_t>(i)]->setPixmap(FIDasar);
        auto* label = new QLabel(checklistLabels()[i], row);
        label->setObjectName(QStringLiteral("LL%1").arg(i + 1));
        label->setFont(labelFont);
        rowLayout->addWidget(FI[static_cast<size_t>(i)]);
        rowLayout->addWidget(label, 1);
        checkLayout->addWidget(row);
    }
    checkLayout->addStretch(1);
    FPceklis->hide();
    FGGetServerTv->installEventFilter(new InsetFilter(FPceklis, this));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FSearchRow = new QBoxLayout(QBoxLayout::LeftToRight);
    FSearchRow->setContentsMargins(0, 0, 0, 0);
    FSearchRow->setSpacing(4);
    FSearchRow->addWidget(FSearchContent, 1);
    FSearchRow->addWidget(FSearchInDocuments);
    layout->addLayout(FSearchRow);
    layout->addWidget(menu);
    layout->addWidget(FLDocSearch);
    layout->addWidget(FLVDocHits, 1);
    layout->addWidget(FTVVantor, 1);
    // The tree, the hit list and the bar all take stretch 1; only the visible ones claim the room.
    layout->addWidget(FGGetServerTv, 1);

    FHTTPVantor = new QNetworkAccessManager(this);
    FTmrLoadDatabase.setObjectName(QStringLiteral("tmrLoadDatabase"));
    // Single shot: startFirstLoad starts it, and tmrLoadDatabaseTimer stops it again before
    // loading.
    FTmrLoadDatabase.setInterval(186);
    FTmrLoadDatabase.setSingleShot(true);
    connect(&FTmrLoadDatabase, &QTimer::timeout, this, &TCataloguePanel::tmrLoadDatabaseTimer);
    FLastPump.start();
}

// The unique_ptr members are destroyed when this body ends, before ~QWidget deletes the tree and
// its model, so the model is emptied here while the outlines it points into still exist.
TCataloguePanel::~TCataloguePanel() {
    // The nodes refer to the outlines; they go first.
    FModel->clear();
}

// FESEbook is a QPointer, so it reads null once the client is deleted; SearchDocuments and
// buildFromTable then report an error instead of calling it.
void TCataloguePanel::setWebserver(TWebserver* ESEbook) { FESEbook = ESEbook; }

// Held as a QPointer as well; setGauges skips the gauge when it is null.
void TCataloguePanel::setSignInGauge(QProgressBar* GGetServer) { FGGetServer = GGetServer; }

void TCataloguePanel::setImageList(const QList<QIcon>& images) { FModel->setImageList(images); }

void TCataloguePanel::setLocalFiles(const QString& pelam, const QString& tamvikKe) {
    FPelamFile = pelam;
    FTamvikKeFile = tamvikKe;
}

void TCataloguePanel::reportError(const QString& message) {
    if (FReportError)
        FReportError(message);
}

// The clock restarts before the events are processed, so the next interval is measured from this
// turn. Input handled here can start another load, which a Job refuses while FBusy is set, or
// delete the panel.
void TCataloguePanel::pump() {
    FLastPump.restart();
    QCoreApplication::processEvents();
}

void TCataloguePanel::pumpSometimes() {
    if (FLastPump.hasExpired(kPumpIntervalMs))
        pump();
}

// Moves the panel's bar and, when set, the sign-in gauge; the default maximum of -1 keeps each
// range. showLoading passes a range of 0 to 0, which a QProgressBar shows as busy.
void TCataloguePanel::setGauges(int value, int maximum) {
    for (QProgressBar* bar : {static_cast<QProgressBar*>(FGGetServerTv), FGGetServer.data()}) {
        if (!bar)
            continue;
        if (maximum >= 0)
            bar->setRange(0, maximum);
        bar->setValue(value);
    }
}

void TCataloguePanel::setCheck(int row, TCheckState state) {
    // row must lie in 0 to 8, the size of FChecklist and FI; Done shows the green tick, Loading
    // the orange disc and any other state the grey one.
    FChecklist[static_cast<size_t>(row)] = state;
    FI[static_cast<size_t>(row)]->setPixmap(state == TCheckState::Done      ? FICheckfull
                                            : state == TCheckState::Loading ? FIProses
                                                                            : FIDasar);
}

// A repeated name returns at once, so the checklist moves only when the category changes.
// advanceChecklist works on a copy, and only the rows whose state differs get a new picture.
void TCataloguePanel::setEcontent21(const QString& text) {
    if (text == FEcontent21)
        return;
    FEcontent21 = text;
    // Econtent21Change
    TChecklist next = FChecklist;
    advanceChecklist(text, next);
    for (int i = 0; i < 9; ++i)
        if (next[static_cast<size_t>(i)] != FChecklist[static_cast<size_t>(i)])
            setCheck(i, next[static_cast<size_t>(i)]);
    pumpSometimes();
}

// Hides every loading widget and shows either the tree or the document status and list, by
// FDocumentMode.
void TCataloguePanel::showReady() {
    show();
    FPceklis->hide();
    if (FGGetServer)
        FGGetServer->hide();
    FGGetServerTv->hide();
    FTVVantor->setVisible(!FDocumentMode);
    FLDocSearch->setVisible(FDocumentMode);
    FLVDocHits->setVisible(FDocumentMode);
}

void TCataloguePanel::setNotice(const QString& text) {
    FNotice->setText(text);
    FNotice->setFont(FTVVantor->font());
    // This repeats NoticeFilter::place, because a new text or font needs a new height even when
    // the viewport keeps its size; the font is copied from the tree so the spinner's size applies.
    const int w = qMax(40, FTVVantor->viewport()->width() - 12);
    FNotice->setGeometry(6, 6, w, FNotice->heightForWidth(w));
    FNotice->setVisible(!text.isEmpty());
}

// In a splitter the width given up or taken goes to the next pane, or to the previous one when the
// panel is last. Example: sizes {400, 600} with the panel first give the second pane 600 + 400 -
// 276 = 724 and the panel 276.
void TCataloguePanel::setLoadingWidth() {
    if (auto* splitter = qobject_cast<QSplitter*>(parentWidget())) {
        QList<int> sizes = splitter->sizes();
        const int index = splitter->indexOf(this);
        if (index >= 0 && sizes.size() > 1) {
            const int total = std::accumulate(sizes.begin(), sizes.end(), 0);
            const int next = index + 1 < sizes.size() ? index + 1 : index - 1;
            sizes[next] = qMax(1, sizes[next] + sizes[index] - kLoadingWidth);
            sizes[index] = kLoadingWidth;
            // When the sizes total 0 the splitter has not been laid out yet, and nothing is
            // changed, not even by resize.
            if (total > 0)
                splitter->setSizes(sizes);
            return;
        }
    }
    resize(kLoadingWidth, height());
}

// Resets the notice, the checklist, the category name and the model before the bar appears, then
// pumps so the loading view is painted before the build blocks.
void TCataloguePanel::showLoading() {
    setNotice(QString());
    for (int i = 0; i < 9; ++i)
        setCheck(i, TCheckState::Waiting);
    // Clearing the name means the first category of the next build is never skipped as a repeat.
    FEcontent21.clear();
    FModel->clear();
    FTVVantor->hide();
    if (FGGetServer)
        FGGetServer->show();
    setGauges(0, 0);
    FGGetServerTv->show();
    FPceklis->show();
    FPceklis->raise();
    setLoadingWidth();
    pump();
}

// The point size replaces the constructor's 13 pixel size for the tree and the hit list; the
// notice takes the new font the next time setNotice runs.
void TCataloguePanel::SpinEdit1Change(int size) {
    QFont font = FTVVantor->font();
    font.setPointSize(size);
    FTVVantor->setFont(font);
    FLVDocHits->setFont(font);
}

void TCataloguePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeRows();
}

void TCataloguePanel::arrangeRows() {
    // A narrow panel puts the toggle under the search box rather than cutting its caption.
    const int beside = kSearchRoom + FSearchRow->spacing() + FSearchInDocuments->sizeHint().width();
    // Example: with a kSearchRoom of 90, a spacing of 4 and a toggle hint of 90 the threshold is
    // 184, so a panel 180 wide stacks the toggle under the search box.
    FSearchRow->setDirection(width() >= beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The same for "Refresh Data" and the font size: the spinner goes under the button.
    const int menu = FBtnRefreshData->sizeHint().width() + FMenuRow->spacing() + FSpinEdit1->sizeHint().width();
    FMenuRow->setDirection(width() >= menu ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void TCataloguePanel::setDocumentMode(bool on) {
    // A direct call with a value that differs from the box only sets the box; its toggled signal
    // calls this again with the same value, and that second call does the work, so the mode
    // changes once.
    if (FSearchInDocuments->isChecked() != on) {
        FSearchInDocuments->setChecked(on);  // comes back here through toggled
        return;
    }
    if (FDocumentMode == on)
        return;
    FDocumentMode = on;
    FSearchContent->setPlaceholderText(on ? QStringLiteral("Search in documents") : QStringLiteral("Search"));
    // The hint is set only while both the list and the status are empty, so the results of an
    // earlier search stay when the mode is turned on again.
    if (on && FLVDocHits->count() == 0 && FLDocSearch->text().isEmpty())
        setDocStatus(QStringLiteral("Type a part number or words from a schematic or data sheet and press Enter."));
    // While a load runs the progress keeps the room; the mode shows when it is done.
    if (!FBusy || !FGGetServerTv->isVisible()) {
        // With a load's bar on screen, visibility is left to showReady, which reads FDocumentMode
        // when the load ends.
        FTVVantor->setVisible(!on);
        FLDocSearch->setVisible(on);
        FLVDocHits->setVisible(on);
    }
    emit documentModeChanged(on);
}

void TCataloguePanel::showCatalogue() { setDocumentMode(false); }

void TCataloguePanel::setDocStatus(const QString& text) {
    FLDocSearch->setText(text);
    FLDocSearch->setToolTip(text);
}

// The text checks run before the Job, so invalid text is answered even while a load runs; only a
// valid search can be refused as busy.
bool TCataloguePanel::SearchDocuments() {
    const QString text = FSearchContent->text();
    if (!isDocSearchable(text)) {
        setDocStatus(QStringLiteral("Type at least two characters: a part number such as U2001, or words from "
                                    "a schematic or data sheet."));
        return false;
    }
    if (const QString bad = docSearchUnsendable(text); !bad.isEmpty()) {
        setDocStatus(QStringLiteral("The course service cannot receive \u201C%1\u201D. Search with letters, digits "
                                    "and accents of Latin, Greek or Cyrillic script.")
                         .arg(bad));
        return false;
    }
    Job job(*this);
    if (!job.started()) {
        // A search of our own already says that it runs; a catalogue load does not.
        if (!FDocSearching)
            setDocStatus(QStringLiteral("The catalogue is loading. Press Enter again when it is done."));
        return false;
    }
    // The pump and Post can run the event loop, in which the panel may be deleted; alive turns
    // null then, and each later step checks it before it touches members. The scope guard clears
    // FDocSearching on every exit while the panel still exists.
    const QPointer<TCataloguePanel> alive(this);
    FDocSearching = true;
    const auto searched = qScopeGuard([this, alive] {
        if (alive)
            FDocSearching = false;
    });
    // Old hits are cleared before the request, so a failed search does not leave the earlier pages
    // under a new status.
    FLVDocHits->setHits({});
    FDocSearchText = text;
    // The status shows the terms docSearchTerms extracts, joined by single spaces, rather than the
    // raw text.
    const QString shown = docSearchTerms(text).join(QLatin1Char(' '));
    setDocStatus(QStringLiteral("Searching the course documents for \u201C%1\u201D\u2026").arg(shown));
    pump();
    if (!alive)
        return false;
    QList<TDocHit> hits;
    try {
        if (!FESEbook)
            throw TCatalogueError(QStringLiteral("The catalogue has no web service client."));
        // The query replaces whatever the client's SQL list held; Post sends it to FLink, and the
        // reply's data value becomes the hit list.
        FESEbook->SQL().clear();
        FESEbook->SQL().append(docSearchQuery(text));
        FESEbook->setURL(FLink);
        FESEbook->Post();
        if (!alive)
            return false;
        hits = docHits(FESEbook->json().value(QLatin1String("data")));
    } catch (const TWebserverError& e) {
        if (!alive)
            return false;
        // A message gets a full stop if it lacks one, so "timeout" reads "timeout. Press Enter to
        // try again."
        QString reason = e.message().trimmed();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        setDocStatus(QStringLiteral("The document search failed: %1 Press Enter to try again.").arg(reason));
        return false;
    } catch (const TCatalogueError& e) {
        setDocStatus(QStringLiteral("The document search failed: %1").arg(e.message()));
        return false;
    }
    // The status is chosen by count: none, kMaxDocHits or more (shown as "the first N"), exactly
    // one, or any other number.
    FLVDocHits->setHits(hits);
    if (hits.isEmpty())
        setDocStatus(QStringLiteral("No page of the course documents mentions \u201C%1\u201D.").arg(shown));
    else if (hits.size() >= kMaxDocHits)
        setDocStatus(QStringLiteral("The first %1 pages that mention \u201C%2\u201D, best first. Double-click "
                                    "one to open it.")
                         .arg(QString::number(hits.size()), shown));
    else if (hits.size() == 1)
        setDocStatus(QStringLiteral("1 page mentions \u201C%1\u201D. Double-click it to open it.").arg(shown));
    else
        setDocStatus(QStringLiteral("%1 pages mention \u201C%2\u201D, best first. Double-click one to open it.")
                         .arg(QString::number(hits.size()), shown));
    // The best hit is made current, so the list starts with a row selected.
    if (!hits.isEmpty())
        FLVDocHits->setCurrentRow(0);
    return true;
}

// Stopping first also covers a direct call while the timer is still pending, so the load does not
// run a second time on timeout.
void TCataloguePanel::tmrLoadDatabaseTimer() {
    FTmrLoadDatabase.stop();
    showReady();
    pump();
    loadSnapshot(false);  // after sign-in a missing snapshot leaves the tree empty, silently
}

// Clears the tree and the row count in the button text, downloads FSnapshotUrl into the file and
// hands the parsed nodes to the model. A failure is shown only when reportErrors is set, and an
// empty tree then gets a notice.
bool TCataloguePanel::loadSnapshot(bool reportErrors) {
    Job job(*this);
    if (!job.started())
        return false;
    FModel->clear();
    setNotice(QString());
    // The row count belonged to the tree that this load replaces.
    FBtnRefreshData->setText(QStringLiteral("Refresh Data"));
    arrangeRows();
    pump();
    // An empty FDownloadFile means tamvik.sql in the platform data folder.
    const QString file =
        FDownloadFile.isEmpty() ? platform::dataFolder() + QStringLiteral("/tamvik.sql") : FDownloadFile;
    try {
        TTreeNodes nodes;
        TCatalogueLoader::loadSnapshot(*FHTTPVantor, FSnapshotUrl, file, nodes);
        FModel->replace(nodes);
        return true;
    } catch (const TCatalogueError& e) {
        if (reportErrors)
            reportError(e.message());
    }
    // The model was cleared at the start, so after a failed load it is normally empty and the
    // notice explains what to do next.
    if (FModel->rowCount() == 0)
        setNotice(QStringLiteral("The catalogue could not be downloaded. Press Refresh Data to load it from the "
                                 "server."));
    return false;
}

// Callers hold the Job; this method does not make one. query fills root, which the model then
// shows.
bool TCataloguePanel::buildFromTable(const QString& query, std::unique_ptr<TElement>& root, bool expand,
                                     const QString& searchText) {
    showLoading();
    // The old outline is freed only after showLoading has cleared the model whose nodes pointed
    // into it; in the other order the model would point at freed memory.
    root = std::make_unique<TElement>();  // the nodes that referred to the old outline are gone
    pump();
    try {
        if (!FESEbook)
            throw TCatalogueError(QStringLiteral("The catalogue has no web service client."));
        Progress progress(*this);
        // The loader reports to progress as the rows arrive and returns their number, which sets
        // the bar's final value.
        const int rows = TCatalogueLoader::buildFromTable(*FESEbook, FLink, query, *root, &progress);
        setGauges(rows);
        // Example: 1532 rows give the caption "Refresh data [1532] "; arrangeRows runs again
        // because the wider caption may no longer fit beside the spinner.
        FBtnRefreshData->setText(QStringLiteral("Refresh data [") + QString::number(rows) + QStringLiteral("] "));
        arrangeRows();
        pump();
        FModel->assign(*root);
        if (expand)
            FTVVantor->expandAll();
        // Row 6 of the checklist, the seventh, is marked Done here rather than by
        // advanceChecklist.
        setCheck(6, TCheckState::Done);
        platform::trimWorkingSet();  // the large reply is gone; give its memory back
        pump();
        showReady();
        // Only a search (expand set) gets the no-match notice; an empty refresh just leaves the
        // tree blank.
        if (rows == 0 && expand)
            setNotice(QStringLiteral("Nothing matches \u201C%1\u201D. Empty the search box and press Enter "
                                     "to see the whole catalogue.")
                          .arg(searchText));
        return true;
    } catch (const TWebserverError& e) {
        reportError(e.message());
    } catch (const TCatalogueError& e) {
        reportError(e.message());
    }
    // Back to a usable panel: an empty tree that says what to do, ready for the next load.
    FModel->clear();
    // As on entry, the model is cleared before the outline it showed is replaced with an empty
    // one.
    root = std::make_unique<TElement>();
    showReady();
    setNotice(expand ? QStringLiteral("The search failed. Press Enter in the search box to try again, or empty "
                                      "it to see the whole catalogue.")
                     : QStringLiteral("The catalogue could not be loaded. Press Refresh Data to try again."));
    return false;
}

// Leaves document mode, then builds the whole catalogue into FRoot without expanding it.
bool TCataloguePanel::BtnRefreshDataClick() {
    Job job(*this);
    if (!job.started())
        return false;
    showCatalogue();
    return buildFromTable(refreshQuery(), FRoot, false, QString());
}

// Document mode goes to SearchDocuments; text that isShortSearch accepts loads the snapshot
// instead; any other text builds into FRootCari, expanded.
bool TCataloguePanel::SearchContentInvokeSearch() {
    if (FDocumentMode)
        return SearchDocuments();
    const QString text = FSearchContent->text();
    if (isShortSearch(text))
        return BtnGetTreeViewSteamClick();
    // The Job is made only after the short-search branch, because loadSnapshot makes its own and
    // would be refused under an outer one.
    Job job(*this);
    if (!job.started())
        return false;
    return buildFromTable(searchQuery(text), FRootCari, true, text);
}

// Reads FPelamFile relative to the current directory into the model; showReady runs first, so this
// load shows no progress bar.
bool TCataloguePanel::Image5Click() {
    Job job(*this);
    if (!job.started())
        return false;
    showCatalogue();
    showReady();
    pump();
    try {
        TTreeNodes nodes;
        TCatalogueLoader::readTreeFile(QDir::current().absoluteFilePath(FPelamFile), nodes);
        FModel->replace(nodes);
        return true;
    } catch (const TCatalogueError& e) {
        reportError(e.message());
    }
    return false;
}

// Takes no Job and writes whatever nodes the model holds at that moment, even while a load runs.
bool TCataloguePanel::Image6Click() {
    try {
        TCatalogueLoader::writeTreeFile(QDir::current().absoluteFilePath(FTamvikKeFile), FModel->nodes());
        return true;
    } catch (const TCatalogueError& e) {
        reportError(e.message());
    }
    return false;
}

QString TCataloguePanel::GetDataVantor(const QString& url) {
    try {
        // Any std::exception gives an empty string; anything not derived from std::exception still
        // propagates.
        return QString::fromUtf8(TCatalogueLoader::httpGet(*FHTTPVantor, url, false));
    } catch (const std::exception&) {
        return QString();
    }
}

} // namespace tamvik::catalogue
