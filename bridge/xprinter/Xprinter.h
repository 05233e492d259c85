#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>

class QPainter;
class QPrinter;

// The printer bridge: receipts, dockets and queue tickets on the counter's printer, the waiting
// list, the cloud printer and the speech voice. The page has its own instance; remote commands
// and other subsystems make a temporary one per call; `g_pXprinter` is the program's own,
// made once the application runs. Operations are public slots.
class Xprinter : public QObject
{
    Q_OBJECT

public:
    explicit Xprinter(QObject *parent = nullptr);

    // Where printWithPreview writes the preview of the receipt.
    static QString previewPath();

    // The fingerprint reader's staff login. While clear, a press that matches a staff member's
    // template logs that member in, and the reader sets it; while set, a matching press serves
    // attendance or the member search. Switching the account clears it. The reader runs on a
    // thread of its own.
    bool staffLoginDone() const { return m_staffLoginDone.load(); }
    void setStaffLoginDone(bool done) { m_staffLoginDone.store(done); }

signals:
    void returnZKFinger(QString string);
    void returnZKFingerslogin(int string);
    void returnStateChanged(bool type);
    void attendancess(QString data);
    void zkFingerLogins(QString admin, QString password);
    void zkMemberSearch(QString tel);

public slots:
    // Receipts
    void printDocument(QPrinter *printer);
    QJsonObject printWithPreview(QJsonObject data);
    QJsonObject alonePrint(QJsonObject data);
    QJsonObject printerName();

    // Dockets
    void printDocument1(QPrinter *printer, int type = 0);
    QJsonObject inventoryReceiptPrinting(QJsonObject data);
    QJsonObject poolTablePrinting(QJsonObject data);

    // Waiting list
    QJsonObject rowPrinting(QJsonObject data);
    QJsonObject returnAllrowTables(QJsonObject data);
    QJsonObject callRowNumbers(QJsonObject data);
    QJsonObject insertAndUpdate(QJsonObject data);

    // Voice
    QJsonObject testVoiceSizeAndSpeed(QJsonObject data);
    QJsonObject getTTsSetting();

    // Cloud printer
    QJsonObject selCloudPrinter(QJsonObject request);
    QJsonObject addCloudPrinter(QJsonObject data);
    QJsonObject delteCloudPrinter();
    QJsonObject cloudPrintContent(QJsonObject data);

    // Lucky draw
    QJsonObject insertActivity(QJsonObject data);
    QJsonObject updateActivity(QJsonObject data);
    QJsonObject updateisOnline(QJsonObject data);
    QJsonObject deleteActivity(int id);
    QJsonObject selectActivity(QJsonObject value);
    QJsonObject selectActivityById(QJsonObject value);
    QJsonObject insertPrize(QJsonObject data);
    QJsonObject deletePrize(int id);
    QJsonObject selectPrize();
    QJsonObject exchangePrize(QJsonObject data);

private:
    // Paints one receipt on an active painter.
    void printPage(QPainter *painter, QJsonObject data);
    void paintQueueTicket(QPainter *painter, QJsonObject data);
    // Paints one docket of kind `type`: 0 stock-in, 1 the commodities of a table.
    void inventoryReceiptprintPage(QPainter *painter, QJsonObject data, int type);
    QJsonObject printDocket(const QJsonObject &data, int type);
    // The receipt's body size and text width from the paper and font size settings.
    void receiptGeometry(int *allowance);
    // Removes the waiting parties of earlier business days.
    void cleanUpRowTables();

    int m_startx = 0;
    int m_starty = 0;
    int m_width = 400;
    int m_fontSize = 9;
    QJsonObject m_printData;
    std::atomic<bool> m_staffLoginDone { false };
};

// The program's own instance; null until the application runs.
extern Xprinter *g_pXprinter;
