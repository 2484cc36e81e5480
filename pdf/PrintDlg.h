#pragma once
// The "Printer" dialog of a PDF view: printer, pages, copies, duplex, orientation,
// scaling or several pages per sheet, a live preview of one sheet at a time, and
// the print job. The layout and the job's sequencing live in print/.

#include "PDFPrintOptions.h"
#include "PrintJob.h"

#include <QDialog>
#include <QPrinter>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QWidget;
class TPDFiumFrame;

class TPrintDlg : public QDialog {
    Q_OBJECT
public:
    // The printer list's entry that writes the job to a PDF file.
    static QString PdfFileEntry();
    // Asks where the PDF file goes (suggested name in); empty when the student cancels.
    using FileChooser = std::function<QString(QWidget *parent, const QString &suggested)>;
    static void SetFileChooser(FileChooser chooser);
    // Tells the student what went wrong, in one line.
    using Reporter = std::function<void(QWidget *parent, const QString &message)>;
    static void SetReporter(Reporter reporter);

    explicit TPrintDlg(TPDFiumFrame *owner);
    ~TPrintDlg() override;

    // Creates the dialog for the frame, shows it modally and frees it.
    static void Execute(TPDFiumFrame *frame);

    const TPDFPrintOptions &Options() const { return FOptions; }
    float PrintScale() const { return FPrintScale; }
    QPrinter &Printer() { return FPrinter; }
    // The outcome of the last print job.
    const PrintJobResult &LastJob() const { return FLastJob; }

    // The dialog's landscape test and the printable size (device pixels), turned with it.
    bool IsLandscape() const;
    QSize GetPrinterSize() const;

    // Event handlers.
    void FormCreate();
    void cbPrintersChange();
    void btPropertiesClick();
    void cbAnnotationsClick();
    void rbAllPagesClick();
    void edPagesChange();
    void cbOddPagesChange();
    void cbRectoVersoChange();
    void rbAutoClick(int tag);
    void cbGrayscaleClick();
    void cbCenterClick();
    void rbScaleClick(int tag);
    void edCustomScaleChange();
    void edCustomScaleExit();
    void cbSheetsChange();
    void cbPageOrderChange();
    void cbPageContourClick();
    void btNavigate(int tag);
    void edPageChange();
    void edPageExit();
    void CardPanel1CardChange(int index);
    void tabScaleClick(int tag);
    void btPrintClick();

    // Internal operations.
    void GetPaperSize();
    void ResizePreview();
    void ComputeScale();
    void OnPageNumber();
    void ComputePages();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void PaintBoxPaint(QWidget *box);
    void Repaint();
    double ScreenDpi() const;
    QPointF PrinterDpi() const;

    TPDFiumFrame *FPDFFrame = nullptr;
    TPDFPrintOptions FOptions;
    float FPrintScale = 1.0f;
    QPrinter FPrinter{QPrinter::HighResolution};
    bool FPaperKnown = false;
    bool FPrinting = false;
    PrintJobResult FLastJob;

    QComboBox *cbPrinters = nullptr;
    QPushButton *btProperties = nullptr;
    QSpinBox *seCopies = nullptr;
    QCheckBox *cbGrouped = nullptr;
    QCheckBox *cbAnnotations = nullptr;
    QRadioButton *rbAllPages = nullptr;
    QRadioButton *rbCurrentPage = nullptr;
    QRadioButton *rbCustomPages = nullptr;
    QLineEdit *edPages = nullptr;
    QComboBox *cbOddPages = nullptr;
    QComboBox *cbRectoVerso = nullptr;
    QRadioButton *rbAuto = nullptr;
    QRadioButton *rbPortrait = nullptr;
    QRadioButton *rbLandscape = nullptr;
    QCheckBox *cbGrayscale = nullptr;
    QCheckBox *cbCenter = nullptr;
    QLabel *tabScale = nullptr;
    QLabel *tabPageLayout = nullptr;
    QFrame *tabShape = nullptr;
    QStackedWidget *CardPanel1 = nullptr;
    QRadioButton *rbScale = nullptr;
    QRadioButton *rbRealSize = nullptr;
    QRadioButton *rbReduice = nullptr;
    QRadioButton *rbCustomScale = nullptr;
    QLineEdit *edCustomScale = nullptr;
    QComboBox *cbSheets = nullptr;
    QComboBox *cbPageOrder = nullptr;
    QCheckBox *cbPageContour = nullptr;
    QWidget *PreviewPanel = nullptr;
    QWidget *PaintBox = nullptr;
    QLabel *lbScale = nullptr;
    QLabel *lbPageSize = nullptr;
    QPushButton *btFirst = nullptr;
    QPushButton *btPrev = nullptr;
    QPushButton *btNext = nullptr;
    QPushButton *btLast = nullptr;
    QLineEdit *edPage = nullptr;
    QPushButton *btPrint = nullptr;
    QPushButton *btCancel = nullptr;
};

// The dialog while it lives.
extern TPrintDlg *PrintDlg;
