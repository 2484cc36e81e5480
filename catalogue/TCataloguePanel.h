// The catalogue panel of the main window: search box, "Refresh Data" with the font-size
// spinner, and the catalogue tree, which during a load gives way to the row progress bar
// with the category checklist laid over it.
//
// The main window creates it, hands it the catalogue's web service client and addresses
// through the setters, and wires its own controls (the sign-in gauge, the header pictures,
// the QR code) to the public slots. One load runs at a time: a refresh, search or
// snapshot load asked for while another runs is refused (the call returns false).
#pragma once

#include "CatalogueRules.h"
#include "DocSearch.h"
#include "TElement.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeView;

namespace tamvik {
class TWebserver;
}

namespace tamvik::catalogue {

class TCatalogueModel;
class TDocHitList;

class TCataloguePanel : public QWidget {
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(const QString& message)>;

    explicit TCataloguePanel(QWidget* parent = nullptr);
    ~TCataloguePanel() override;

    // Wiring -----------------------------------------------------------------------------
    // The client that runs the catalogue queries (ESEbook); not owned.
    void setWebserver(TWebserver* ESEbook);
    // Where catalogue queries go: TamAwalan followed directly by TamLinkDasar.
    void setCatalogueLink(const QString& link) { FLink = link; }
    // The full address of the published snapshot (see TCatalogueLoader::snapshotUrl).
    void setSnapshotUrl(const QString& url) { FSnapshotUrl = url; }
    // The thin gauge at the foot of the sign-in panel (GGetServer), stepped with the
    // panel's own bar; not owned.
    void setSignInGauge(QProgressBar* GGetServer);
    // Shows error texts; by default a message box over the panel's window.
    void setErrorReporter(ErrorReporter reporter) { FReportError = std::move(reporter); }
    // The catalogue image list ILVantor (15 images; 14, 12, 13, 11 and 6 are used).
    void setImageList(const QList<QIcon>& images);
    // Local snapshot files (default: "pelam.vn" and "tamvik.ke" in the current directory)
    // and the download file (default: tamvik.sql in the data folder).
    void setLocalFiles(const QString& pelam, const QString& tamvikKe);
    void setDownloadFile(const QString& path) { FDownloadFile = path; }

    // State ------------------------------------------------------------------------------
    bool isBusy() const { return FBusy; }
    const TElement* root() const { return FRoot.get(); }          // FRoot: last refresh
    const TElement* searchRoot() const { return FRootCari.get(); }  // FRootCari: last search
    const TChecklist& checklist() const { return FChecklist; }
    QString Econtent21() const { return FEcontent21; }
    void setEcontent21(const QString& text);

    // Controls, named as in the window.
    QTreeView* TVVantor() const { return FTVVantor; }
    TCatalogueModel* model() const { return FModel; }
    QLineEdit* SearchContent() const { return FSearchContent; }
    QPushButton* BtnRefreshData() const { return FBtnRefreshData; }
    QSpinBox* SpinEdit1() const { return FSpinEdit1; }
    QProgressBar* GGetServerTv() const { return FGGetServerTv; }
    QWidget* Pceklis() const { return FPceklis; }
    // A line shown in the tree when it has nothing to show: a search without hits or a
    // failed load, with what to do next. Hidden while the tree has nodes.
    QLabel* TVVantorNotice() const { return FNotice; }

    // Search "in documents": the toggle beside the search box, the status line and the
    // list of pages found, which take the tree's place while the mode is on.
    QCheckBox* SearchInDocuments() const { return FSearchInDocuments; }
    QLabel* LDocSearch() const { return FLDocSearch; }
    TDocHitList* LVDocHits() const { return FLVDocHits; }
    bool documentMode() const { return FDocumentMode; }
    // The text the hits shown were searched for.
    QString docSearchText() const { return FDocSearchText; }

    // The least width the search box keeps beside the "in documents" toggle.
    static constexpr int kSearchRoom = 90;

    // The panel's width during a load.
    static constexpr int kLoadingWidth = 276;
    QTimer* tmrLoadDatabase() { return &FTmrLoadDatabase; }

public slots:
    // After sign-in: the first load starts 186 ms later.
    void startFirstLoad() { FTmrLoadDatabase.start(); }
    void tmrLoadDatabaseTimer();
    // Loads the published snapshot; shows a failure. The QR code and short searches use it.
    bool BtnGetTreeViewSteamClick() { return loadSnapshot(true); }
    bool BtnRefreshDataClick();
    bool SearchContentInvokeSearch();
    // Loads the local snapshot "pelam.vn" (the certificate picture).
    bool Image5Click();
    // Writes the tree on screen to "tamvik.ke" (the header banner).
    bool Image6Click();
    void SpinEdit1Change(int size);
    // Switches between the catalogue tree and the search "in documents".
    void setDocumentMode(bool on);
    // Sends the one document query for the search box's text and lists the pages found;
    // text under two characters sends nothing. Refused while a load runs.
    bool SearchDocuments();
    // Shows the ready state: tree visible, progress and checklist hidden.
    void showReady();

public:
    // GET for the version check and address lookups: the body, or empty text on any
    // failure (an error page's body is returned like any other).
    QString GetDataVantor(const QString& url);

signals:
    // A node was double-clicked (lesson opening is the main window's).
    void nodeDoubleClicked(const QString& text, int level);
    void busyChanged(bool busy);
    // The search mode changed (the main window remembers it).
    void documentModeChanged(bool on);
    // A page found by a search "in documents" was double-clicked; searchText is the text
    // it was searched for.
    void docHitActivated(const tamvik::catalogue::TDocHit& hit, const QString& searchText);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Job;
    class Progress;
    bool loadSnapshot(bool reportErrors);
    // searchText: the text searched for (a search expands the result).
    bool buildFromTable(const QString& query, std::unique_ptr<TElement>& root, bool expand, const QString& searchText);
    void showLoading();
    // Leaves the document mode for a load the student asked for.
    void showCatalogue();
    void setDocStatus(const QString& text);
    // Stacks the search row and the "Refresh Data" row when the panel is too narrow for them.
    void arrangeRows();
    // Gives the panel kLoadingWidth pixels (in the splitter when it lies in one).
    void setLoadingWidth();
    void setNotice(const QString& text);
    void setCheck(int row, TCheckState state);
    void setGauges(int value, int maximum = -1);
    void reportError(const QString& message);
    // Lets the window repaint and take input (a refused second load among it).
    void pump();
    // pump(), but at most every few milliseconds: a long build stays live without paying
    // an event-loop turn per row.
    void pumpSometimes();

    QPointer<TWebserver> FESEbook;
    QString FLink;
    QString FSnapshotUrl;
    QString FPelamFile;
    QString FTamvikKeFile;
    QString FDownloadFile;
    QPointer<QProgressBar> FGGetServer;
    ErrorReporter FReportError;

    QTreeView* FTVVantor = nullptr;
    TCatalogueModel* FModel = nullptr;
    QLineEdit* FSearchContent = nullptr;
    QPushButton* FBtnRefreshData = nullptr;
    QSpinBox* FSpinEdit1 = nullptr;
    QProgressBar* FGGetServerTv = nullptr;
    QWidget* FPceklis = nullptr;
    QLabel* FNotice = nullptr;
    QCheckBox* FSearchInDocuments = nullptr;
    QBoxLayout* FSearchRow = nullptr;
    QBoxLayout* FMenuRow = nullptr;
    QLabel* FLDocSearch = nullptr;
    TDocHitList* FLVDocHits = nullptr;
    bool FDocumentMode = false;
    bool FDocSearching = false;
    QString FDocSearchText;
    std::array<QLabel*, 9> FI{};
    QPixmap FIDasar, FIProses, FICheckfull;
    QTimer FTmrLoadDatabase;
    QNetworkAccessManager* FHTTPVantor = nullptr;

    std::unique_ptr<TElement> FRoot;
    std::unique_ptr<TElement> FRootCari;
    QString FEcontent21;
    TChecklist FChecklist{};
    bool FBusy = false;
    QElapsedTimer FLastPump;
};

} // namespace tamvik::catalogue
