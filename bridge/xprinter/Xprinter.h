#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

class FingerprintReader;
class QPainter;
class QPrinter;

// The printer bridge: receipts, dockets and queue tickets on the counter's printer, the waiting
// list, the cloud printer, the speech voice, reminders, messages, attendance and the fingerprint
// reader. The page has its own instance; remote commands
// and other subsystems make a temporary one per call; `g_pXprinter` is the program's own,
// made once the application runs. Operations are public slots.
class Xprinter : public QObject
{
    Q_OBJECT

public:
    explicit Xprinter(QObject *parent = nullptr);

    // Where printWithPreview writes the preview of the receipt.
    static QString previewPath();

    ~Xprinter() override;

    // What the next fingerprint press does. The reader belongs to the program's own instance
    // (g_pXprinter); every instance sets its mode there. FingerLogin is set by start-up and the
    // shift handover: the next recognised staff member signs in.
    enum class FingerMode { Enrol, Login, Attendance, MemberSearch };
    void setFingerMode(FingerMode mode);
    // The staff-login flag alone. While clear, a press that matches a staff member's template
    // signs that member in, and the reader sets it; while set, a matching press serves
    // attendance or the member search. Switching the account clears it.
    bool staffLoginDone();
    void setStaffLoginDone(bool done);

signals:
    void returnZKFinger(QString string);
    void returnZKFingerslogin(int string);
    void returnStateChanged(bool type);
    void attendancess(QString data);
    // The recognised staff member's account and id (never a password), or "" and 0.
    void zkFingerLogins(QString admin, int adminId);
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

    // Fingerprint reader
    QJsonObject createZKFingers();
    QJsonObject zkFingerDetection();
    QJsonObject zkFingerclsoe();
    QJsonObject zkFingerMemberSearch();
    QJsonObject zkFingerDriver();

    // Attendance
    QJsonObject insertAttendance(QJsonObject value);
    QJsonObject deleteAttendance(int id);
    QJsonObject updateAttendance(QJsonObject value);
    QJsonObject selectAttendance();

    // Reminders
    QJsonObject insertmesRemind(QJsonObject data);
    QJsonObject updatemesRemind(QJsonObject data);
    QJsonObject selectmesRemind(QJsonObject data);
    QJsonObject deletemesRemind(int id);

    // Messages
    QJsonObject selectmessage(QJsonObject data);
    QJsonObject updatemessage(int id);
    QJsonObject setmessageAllRead();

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

private slots:
    // A staff press in attendance mode, on the GUI thread: records who it was, then tells.
    void onReaderStaffPress(bool recognised, int adminId, QString name, int roleId);
    // The pending punch of this instance, for the reader's result.
    void onAttendanceResult(bool recognised);

private:
    // The instance that holds the reader: the program's own, or this one where there is none.
    Xprinter *readerOwner();
    FingerprintReader &reader();

    // Paints one receipt on an active painter.
    void printPage(QPainter *painter, QJsonObject data);
    void paintQueueTicket(QPainter *painter, QJsonObject data);
    // Paints one docket of kind `type`: 0 stock-in, 1 the commodities of a table.
    void inventoryReceiptprintPage(QPainter *painter, QJsonObject data, int type);
    QJsonObject printDocket(const QJsonObject &data, int type);
    // The receipt's body size and text width from the paper and font size settings.
    void receiptGeometry();
    // One page of the rows of `base` as the page's lists take it (" limit L OFFSET (p-1)*(L)"),
    // with the count of all of them in "total".
    static QJsonObject pagedRows(const QString &base, qint64 page, qint64 limit, const char *function);
    // Removes the waiting parties of earlier business days.
    void cleanUpRowTables();

    int m_startx = 0;
    int m_starty = 0;
    int m_width = 400;
    int m_fontSize = 9;
    QJsonObject m_printData;
    FingerprintReader *m_reader = nullptr;
    // The staff member of the last attendance press (on the reader's owner).
    int m_adminId = 0;
    QString m_adminName;
    int m_roleId = 0;
    // The punch this instance waits for: 1 clock in, 2 clock out, 0 none.
    int m_attendanceType = 0;
};

// The program's own instance; null until the application runs.
extern Xprinter *g_pXprinter;
