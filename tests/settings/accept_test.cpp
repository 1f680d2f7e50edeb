// Confirm of the settings dialog: when it asks, what the "set" row of the operation log says (in
// Chinese and English), what reaches PARAM.db and the simulated cameras, what a declined change
// gives back, the refusal without a detection algorithm and the forced detail display.
#include "acceptrig.h"

#include "core/globals.h"
#include "widgets/checkbox.h"
#include "widgets/colorbutton.h"
#include "widgets/combobox.h"
#include "widgets/editbox.h"

#include <QFile>
#include <QTimer>
#include <cstring>
#include <functional>

#include "stats/resstatisticsparam.h"

namespace {

// ---- one changed setting, one line ----

struct LineCase {
    // Becomes part of the generated test name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    int cameras;
    // May be null, which means the rig's own starting values serve. Otherwise it runs first and
    // its result is saved to file before the cameras and the dialog exist.
    std::function<void(WizardPara& live)> before;            // the live set before the dialog is built
    // Gets the dialog and the edit copy. A case either works the controls or, as with the
    // password, writes the edit copy directly.
    std::function<void(WizardParaWidget*, WizardPara& edit)> edit;  // what the operator does
    // Only the fragment that follows the row's heading, with its leading comma, because the test
    // puts the heading in front of it.
    const char* en;
    const char* zh;
    // Counts what follows an agreed question: 0 when the change takes effect at once, 1 when a
    // restart message comes after it. The test expects exactly 1 + messages boxes.
    int messages;  // boxes after the question
};

// LineParam keeps pointers to these elements, so the table has to stay in static storage. The
// "from" values in the texts are the rig's starting values: a new default there breaks the
// matching line here.
const LineCase kLineCases[] = {
    {"Value", 1, nullptr, [](WizardParaWidget* d, WizardPara&) { d->filterSizeBox->setValue(5); },
     ", filter Size is changed from 3 to 5", "，滤波尺寸由3改为5", 0},
    {"Switch", 1, nullptr, [](WizardParaWidget* d, WizardPara&) { d->semiAutoCheck->setValue(1); },
     ", Semiauto is changed to active", "，半自动改为 启用", 0},
    {"SwitchOff", 1, [](WizardPara& p) { p.isSemiAuto = 1; },
     [](WizardParaWidget* d, WizardPara&) { d->semiAutoCheck->setValue(0); },
     ", Semiauto is changed to deactive", "，半自动改为 停用", 0},
    {"MotionCorrectionOn", 1, nullptr, [](WizardParaWidget* d, WizardPara&) { d->motionCorrectCheck->setValue(1); },
     ", Motion correcte is changed to active", "，运动校正改为 启用", 0},
    {"MotionCorrectionOff", 1, [](WizardPara& p) { p.motionCorrect = 0; },
     [](WizardParaWidget* d, WizardPara&) { d->motionCorrectCheck->setValue(0); },
     ", Motion correcte is changed to deactive", "，运动校正改为 停用", 0},
    {"StopClampProhibit", 1, nullptr,
     [](WizardParaWidget* d, WizardPara&) { d->findChild<CheckBox*>(QStringLiteral("stopClampWhenStop"))->setValue(1); },
     ", Stop clamping when stopping detection is changed to Prohibit to clamp", "，停止检测时禁止合模改为 禁止合模", 0},
    {"StopClampAllow", 1, [](WizardPara& p) { p.stopClampWhenStop = 1; },
     [](WizardParaWidget* d, WizardPara&) { d->findChild<CheckBox*>(QStringLiteral("stopClampWhenStop"))->setValue(0); },
     ", Stop clamping when stopping detection is changed to Allow to clamp", "，停止检测时禁止合模改为 允许合模", 0},
    // The colour box of camera 0 is clicked: the camera's entry and the colour box both change; a
    // colour camera needs a restart.
    {"Colour", 1, nullptr, [](WizardParaWidget* d, WizardPara&) { d->colorCheck->click(); },
     ", Color camera instead of monochrome is changed to active", "，使用彩色相机（非黑白）改为 启用", 1},
    {"Camera3Exposure", 3, nullptr,
     [](WizardParaWidget* d, WizardPara&) {
         // Two steps lead from the first camera to the third, so the exposure box now edits index
         // 2, which the row calls camera 3. The case needs three cameras for this.
         d->SlotChangeCamera();
         d->SlotChangeCamera();
         d->exposeBox->setValue(45);
     },
     ", The exposure time of camera 3is changed from 30 to 45 ", "，3号相机曝光时间由30改为45 ", 0},
    {"MouldSide", 1, [](WizardPara& p) { p.sysFunc = p.sysFuncNew = 1; },
     [](WizardParaWidget* d, WizardPara&) { d->moldSideCombo->setCurrentIndex(2); },
     ", Left mold/Right mold/All molds is changed from 0 to 2", "，左模/右模/全部模具由0改为2", 0},
    {"Password", 1, nullptr, [](WizardParaWidget*, WizardPara& e) { std::strcpy(e.password, "2468"); },
     ", the password has been modified", "，密码已修改", 0},
    // Statistics switched on with the record limits in one Confirm (the first look of a desk run):
    // the row names all three; the limits need a restart.
    {"StatisticsWithRecordLimits", 1, nullptr,
     [](WizardParaWidget* d, WizardPara&) {
         // The three edits follow the order of the expected text. Both limits changing still gives
         // a single restart message, hence 1 at the end of the case.
         d->findChild<EditBox*>(QStringLiteral("picNumNG"))->setValue(50);
         d->findChild<EditBox*>(QStringLiteral("picNumOK"))->setValue(20);
         d->findChild<CheckBox*>(QStringLiteral("useStatistics"))->setValue(1);
     },
     ", NG-Rec is changed from 100 to 50, OK-Rec is changed from 100 to 20, Use statistics is changed to active",
     "，NG记录由100改为50，OK记录由100改为20，使用统计改为 启用", 1},
};

// One table entry in one language. The language goes straight into gLan: 0 is Chinese, 1 is
// English.
struct LineParam {
    const LineCase* c;
    int language;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineParam. Without it a failure would print the parameter as raw bytes.
void PrintTo(const LineParam& p, std::ostream* os)
{
    *os << p.c->name << (p.language == 0 ? " in Chinese" : " in English");
}

// Gives names such as Value_zh and Value_en. GoogleTest accepts only letters, digits and
// underscores here and refuses duplicates, so the language has to be part of the name.
std::string lineName(const testing::TestParamInfo<LineParam>& info)
{
    return std::string(info.param.c->name) + (info.param.language == 0 ? "_zh" : "_en");
}

// Pairs each table entry with both languages, entry by entry: Value in Chinese, Value in English,
// Switch in Chinese and so on. The twelve entries give 24 tests.
std::vector<LineParam> lineParams()
{
    std::vector<LineParam> out;
    // The loop variable must be a reference, because its address is stored: a copy would leave the
    // pointer dangling after the iteration.
    for (const LineCase& c : kLineCases)
        for (int lan : {0, 1})
            out.push_back({&c, lan});
    return out;
}

class ChangeLine : public AcceptTest, public testing::WithParamInterface<LineParam> {};

} // namespace

TEST_P(ChangeLine, OneChangedSettingIsOneLineOfOneSetRow)
{
    const LineCase& c = *GetParam().c;
    gLan = GetParam().language;
    // The starting value has to be in the live set and in the file before the dialog opens.
    // Otherwise the dialog would start from the default and the change under test would be a
    // different one or none.
    if (c.before) {
        c.before(para);
        ASSERT_TRUE(para.SaveDatatoFile());
    }
    buildCameras(c.cameras);
    open();
    c.edit(dialog, editCopy);
    // The first argument answers the question: 1 agrees, 0 declines. The second allows for the
    // boxes that may come; fewer can appear, so the size of the returned list is checked
    // separately.
    const QStringList boxes = confirm(1, 1 + c.messages);
    // value(0) yields an empty string when no box came, so a missing question fails here instead
    // of indexing an empty list.
    ASSERT_EQ(boxes.value(0), T(234));
    EXPECT_EQ(boxes.size(), 1 + c.messages);

    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    const bool zh = gLan == 0;
    // Value in English, for example, must give "Modify the system parameters, filter Size is
    // changed from 3 to 5". The comparison is exact, so a second changed setting in the row would
    // fail it as well.
    EXPECT_EQ(rows[0][2], (zh ? QStringLiteral("修改系统参数") : QStringLiteral("Modify the system parameters"))
                              + QString::fromUtf8(zh ? c.zh : c.en));
    EXPECT_EQ(rows[0][1], zh ? QStringLiteral("未登录") : QStringLiteral("Unlogged"));
    EXPECT_EQ(rows[0][3], QStringLiteral("set"));
    // An agreed Confirm leaves the live set and the edit copy equal, not only the one setting that
    // the row names.
    EXPECT_TRUE(para == editCopy);
    EXPECT_FALSE(dialog->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Lines, ChangeLine, testing::ValuesIn(lineParams()), lineName);

TEST_F(AcceptTest, TheRowCarriesTheRightsBeforeConfirmLowersThem)
{
    para.isPswUsed = 1;
    ASSERT_TRUE(para.SaveDatatoFile());
    buildCameras(1);
    win->rightsLevel = AdvancedUser;
    open();
    dialog->filterSizeBox->setValue(4);
    confirm(1, 1);
    EXPECT_EQ(win->rightsLevel, PrimaryUser) << "Confirm ends the factory level";
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1], QStringLiteral("Primary"));
}

// The edits are made deliberately out of order: temperature number, mould delay, gain, product
// delay, password. The row must list product delay, mould delay, gain, temperature number,
// password, so the order of the operator's actions cannot pass for the table's order.
TEST_F(AcceptTest, SeveralChangesAreListedInTheTablesOrder)
{
    buildCameras(2);
    open();
    dialog->findChild<EditBox*>(QStringLiteral("tempNum"))->setValue(12);
    dialog->trigDelayBox[1]->setValue(9);
    // The gain set after this step belongs to camera 2. The trigger delay set after it is still
    // reported without a camera number.
    dialog->SlotChangeCamera();
    dialog->gainBox->setValue(25);
    dialog->trigDelayBox[0]->setValue(6);
    std::strcpy(editCopy.password, "1");
    confirm(1, 2);
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][2], QStringLiteral("Modify the system parameters"
                                         ", The time delay for detection Prodis changed from 5 to 6"
                                         ", The time delay for detection Moldis changed from 8 to 9"
                                         ", The gain of camera 2 is changed from 20 to 25"
                                         ", Temp number is changed from 10 to 12"
                                         ", the password has been modified"));
}

// ---- when Confirm asks ----

TEST_F(AcceptTest, ConfirmWithoutAChangeAsksNothingLogsNothingAndCloses)
{
    // Both sets get the same value in each round, so there is no difference to ask about. The
    // dialog and cameras are built once and reused in the second round.
    for (int useStatistics : {1, 0}) {
        SCOPED_TRACE(useStatistics);
        para.useStatistics = useStatistics;
        editCopy.useStatistics = useStatistics;
        ASSERT_TRUE(para.SaveDatatoFile());
        if (!dialog)
            buildCameras(1);
        // The minute-long interval keeps the timer from firing during the test. It is then put
        // into the state opposite to the expected one, so the later check passes only if Confirm
        // really starts or stops it.
        stats->saveTimer->setInterval(60000);
        if (useStatistics)
            stats->saveTimer->stop();
        else
            stats->saveTimer->start();
        open();
        // Read after the dialog has opened, so that the comparison covers Confirm alone.
        const QByteArray before = fileBytes(QStringLiteral("PARAM.db"));
        EXPECT_TRUE(confirm(1, 1).isEmpty()) << "no question without a change";
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(records().isEmpty());
        EXPECT_EQ(stats->saveTimer->isActive(), useStatistics == 1) << "the statistics timer follows the live set";
        EXPECT_EQ(fileBytes(QStringLiteral("PARAM.db")), before);
    }
}

TEST_F(AcceptTest, ChangesNotOnAControlStillMakeConfirmAsk)
{
    // Members the dialog's controls do not cover, changed in the edit copy as other pages do.
    const std::function<void(WizardPara&)> edits[] = {
        [](WizardPara& e) { e.spareA[15] = 1; },
        [](WizardPara& e) { e.hMirror[7] = 1; },
        [](WizardPara& e) { e.nocheckPassword = QStringLiteral("1111"); },
        [](WizardPara& e) { e.alarmPassword = QStringLiteral("2222"); },
        [](WizardPara& e) { e.groupName = QStringLiteral("mould-7"); },
        [](WizardPara& e) { e.days = 9; },
    };
    buildCameras(1);
    // Each round declines, which gives the edit copy the live values back. The next edit is then
    // the only difference, and each member proves by itself that it takes part in the comparison.
    for (const auto& edit : edits) {
        open();
        edit(editCopy);
        EXPECT_EQ(confirm(0, 1), QStringList{T(234)});
        EXPECT_FALSE(dialog->isVisible());
    }
}

TEST_F(AcceptTest, EqualSetsInOtherBuffersNeverAsk)
{
    buildCameras(1);
    open();
    // The same texts in buffers of their own, other bytes after the password's end, and what
    // the program fills in for itself.
    editCopy.nocheckPassword = QString::fromUtf8(para.nocheckPassword.toUtf8());
    // Going through UTF-8 makes a new string with the same text; a plain assignment would share
    // the buffer, and a comparison by address would go unnoticed.
    editCopy.alarmPassword = QString::fromUtf8(para.alarmPassword.toUtf8());
    editCopy.groupName = QString::fromUtf8(para.groupName.toUtf8());
    // Writing starts one byte past the terminating zero, so the password itself is unchanged. The
    // comparison must stop at that zero: comparing the whole array would see a change. The buffer
    // needs room for the password, its zero and these 20 bytes.
    std::memset(editCopy.password + std::strlen(editCopy.password) + 1, 'x', 20);
    editCopy.cpuModelName = QStringLiteral("another CPU");
    editCopy.configJson = QJsonObject{{"k", 1}};
    editCopy.paraGroupDir = QDir(QStringLiteral("/tmp"));
    EXPECT_TRUE(confirm(1, 1).isEmpty());
    EXPECT_TRUE(records().isEmpty());
}

// On and off again leaves no difference between the sets, yet reapplyCameras stays set. Confirm
// must therefore send the speed to each camera, with grabbing stopped around it, even though it
// asks and logs nothing, and then clear the flag.
TEST_F(AcceptTest, ShadingOnAndOffAgainAsksNothingAndGivesEveryCameraItsSpeed)
{
    buildCameras(2);
    open();
    dialog->SlotToCamera();
    dialog->autoWDRCheck->setChecked(true);
    dialog->autoWDRCheck->setChecked(false);
    ASSERT_TRUE(dialog->reapplyCameras);
    for (int c = 0; c < 2; ++c)
        clearCalls(c);
    EXPECT_TRUE(confirm(1, 1).isEmpty());
    EXPECT_TRUE(records().isEmpty());
    EXPECT_FALSE(dialog->reapplyCameras);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(calls(c), (QStringList{"stopGrab", "setSpeed 7", "startGrab"})) << c;
}

TEST_F(AcceptTest, WithoutADetectionAlgorithmConfirmRefusesAndStaysOpen)
{
    // With the spot algorithm off from the start, the defect algorithm is the last one that
    // counts, so switching it off below leaves none.
    para.isSpotAlg = 0;
    buildCameras(1);
    open();
    dialog->SlotToCamera();
    dialog->defectAlgCheck->setValue(0);
    dialog->locateAlgCheck->setValue(1);  // the locate and ignore types do not count
    dialog->ignoreAlgCheck->setValue(1);
    const QByteArray before = fileBytes(QStringLiteral("PARAM.db"));
    // The refusal comes instead of the question, so T(234) must not appear.
    EXPECT_EQ(confirm(1, 1), QStringList{T(232)});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->pageIndex, 1);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(fileBytes(QStringLiteral("PARAM.db")), before);
    EXPECT_EQ(para.isDefectAlg, 1);
    EXPECT_EQ(editCopy.isDefectAlg, 0) << "the edit copy keeps what the controls show";

    // Any one of the eight algorithms is enough.
    dialog->similarityCheck->setValue(1);
    EXPECT_EQ(confirm(1, 1), QStringList{T(234)});
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(AcceptTest, AnAreaOrNumberAlgorithmForcesTheDetailedDisplay)
{
    buildCameras(1);
    open();
    dialog->whiteAreaCheck->setValue(1);
    // Makes sure the detailed display is off beforehand, so that finding it on later is Confirm's
    // doing.
    ASSERT_FALSE(dialog->showAllParamCheck->isChecked());
    confirm(1, 1);
    EXPECT_TRUE(dialog->showAllParamCheck->isChecked());
    EXPECT_EQ(para.showAllParam, 1);
    const auto rows = records();
    ASSERT_EQ(rows.size(), 1);
    // The operator touched only the white area switch, but the row names both settings. The forced
    // display must therefore be set before the differences are collected for the row.
    EXPECT_EQ(rows[0][2], QStringLiteral("Modify the system parameters"
                                         ", Display all the parameters is changed to active"
                                         ", Enable white area is changed to active"));
}

// ---- yes and no ----

TEST_F(AcceptTest, AgreedChangesAreInPARAMdb)
{
    buildCameras(2);
    open();
    dialog->filterSizeBox->setValue(5);                                       // system4
    dialog->findChild<EditBox*>(QStringLiteral("tempNum"))->setValue(12);     // system2
    dialog->SlotChangeCamera();
    dialog->exposeBox->setValue(44);                                          // exposeTime
    dialog->hMirrorCheck->click();                                            // system12
    std::strcpy(editCopy.password, "97531");
    editCopy.alarmPassword = QStringLiteral("8642");
    const QStringList boxes = confirm(1, 2);
    // The second box is the restart message. The temperature number alone is enough to bring it,
    // as the failed-save test shows.
    EXPECT_EQ(boxes, (QStringList{T(234), T(276)}));
    EXPECT_EQ(paramRow(QStringLiteral("system4")), QStringLiteral("0 5 100"));
    EXPECT_EQ(paramRow(QStringLiteral("system2")).split(' ').value(1), QStringLiteral("12"));
    // One entry per camera index: only the second changes, because the exposure was set after one
    // camera step.
    EXPECT_EQ(paramRow(QStringLiteral("exposeTime")), QStringLiteral("30 44 30 30"));
    // Skips the first field and takes the eight mirror flags after it; the second flag belongs to
    // the camera that was shown when the mirror was clicked.
    EXPECT_EQ(paramRow(QStringLiteral("system12")).split(' ').mid(1, 8).join(' '), QStringLiteral("0 1 0 0 0 0 0 0"));
    EXPECT_EQ(paramRow(QStringLiteral("password")), QStringLiteral("97531"));
    EXPECT_EQ(paramRow(QStringLiteral("alarmPassword")), QStringLiteral("8642"));
}

TEST_F(AcceptTest, DeclineGivesEditCopyAndCamerasTheLiveValuesBack)
{
    buildCameras(2);
    open();
    // Camera 0: exposure, saturation, vertical mirror; camera 1: gain, 2D noise, horizontal
    // mirror; all cameras: shading on; and a setting of another page.
    dialog->SlotToCamera();
    dialog->exposeBox->setValue(45);
    dialog->saturationBox->setValue(70);
    dialog->vMirrorCheck->click();
    dialog->SlotChangeCamera();
    dialog->gainBox->setValue(25);
    dialog->noise2DCheck->click();
    dialog->hMirrorCheck->click();
    dialog->autoWDRCheck->setChecked(true);
    dialog->filterSizeBox->setValue(5);
    dialog->saveTestImagesCheck->setValue(1);
    // Switching shading on does not set the flag; only switching it off does. The decline below
    // thus takes the path that resends single settings.
    ASSERT_FALSE(dialog->reapplyCameras);
    const QByteArray before = fileBytes(QStringLiteral("PARAM.db"));
    for (int c = 0; c < 2; ++c)
        clearCalls(c);

    EXPECT_EQ(confirm(0, 1), QStringList{T(234)});
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(editCopy == para);
    EXPECT_EQ(para.exposeTime[0], 30);
    EXPECT_TRUE(records().isEmpty());
    EXPECT_EQ(fileBytes(QStringLiteral("PARAM.db")), before);
    EXPECT_TRUE(win->saveTestImages) << "\"Save all as test images\" holds without the other changes";
    // Exactly the changed settings, with the live values.
    EXPECT_EQ(calls(0), (QStringList{"setExposure 30", "setValue 10 60", "stopGrab", "setVerticalMirror 0",
                                     "startGrab", "stopGrab", "setWdr 0", "startGrab"}));
    EXPECT_EQ(calls(1), (QStringList{"setGain 20", "setValue 9 0", "stopGrab", "setHorizontalMirror 0",
                                     "startGrab", "stopGrab", "setWdr 0", "startGrab"}));
}

TEST_F(AcceptTest, DeclineAfterShadingWasSwitchedOffResendsExposureAndSpeedEverywhere)
{
    // Shading has to be on in the stored set before the dialog opens, so that unchecking it is a
    // real change. A live value of 2 reaches the cameras as setWdr 1.
    para.autoWDR = 2;
    ASSERT_TRUE(para.SaveDatatoFile());
    buildCameras(2);
    open();
    dialog->SlotToCamera();
    dialog->autoWDRCheck->setChecked(false);
    dialog->filterSizeBox->setValue(5);
    for (int c = 0; c < 2; ++c)
        clearCalls(c);
    confirm(0, 1);
    EXPECT_FALSE(dialog->reapplyCameras);
    // Neither camera's exposure was edited, but both get it again together with shading and speed,
    // since the set flag makes the decline resend these to every camera.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(calls(c), (QStringList{"setExposure 30", "stopGrab", "setWdr 1", "startGrab", "stopGrab",
                                         "setSpeed 7", "startGrab"}))
            << c;
}

// A save that fails (a full disk: here a trigger that rolls the transaction back as SQLite does
// after SQLITE_FULL) changes nothing but the message: no "set" row, the live set and the running
// system keep the stored values, the dialog stays open with the operator's edit, and the next
// Confirm asks again and, once the save goes through, takes the change whole.
TEST_F(AcceptTest, AFailedSaveChangesNothingAndConfirmAsksAgain)
{
    buildCameras(1);
    open();
    const int tempNumBefore = para.tempNum;
    dialog->findChild<EditBox*>(QStringLiteral("tempNum"))->setValue(12);
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("dbIn"), false);
    // The rollback undoes the whole transaction, including rows updated before system3. The edited
    // number is stored in system2, so a save that kept part of its work would show up in the file
    // comparison.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral(
        "CREATE TRIGGER full BEFORE UPDATE ON sysparam WHEN NEW.name='system3' "
        "BEGIN SELECT RAISE(ROLLBACK, 'database or disk is full'); END")));
    // Must be read after the trigger is created, because creating it changes the file too.
    const QByteArray before = fileBytes(QStringLiteral("PARAM.db"));
    viewrig::LogLines log;
    EXPECT_EQ(confirm(1, 2), (QStringList{T(234), T(767)}));
    EXPECT_EQ(T(767), QStringLiteral("The system parameters could not be saved"));
    EXPECT_TRUE(log.contains(QStringLiteral("PARAM.db: the system parameters could not be saved")));
    EXPECT_TRUE(dialog->confirmNotSaved);
    EXPECT_EQ(fileBytes(QStringLiteral("PARAM.db")), before);
    EXPECT_EQ(para.tempNum, tempNumBefore) << "the running system keeps what is stored";
    EXPECT_EQ(editCopy.tempNum, 12) << "the operator's edit is kept";
    EXPECT_TRUE(records().isEmpty()) << "no row for a change that was not stored";
    EXPECT_TRUE(dialog->isVisible());

    // Room again: Confirm asks again and the change is stored, logged and taken.
    ASSERT_TRUE(QSqlQuery(db).exec(QStringLiteral("DROP TRIGGER full")));
    // Nothing is edited between the two attempts. The question returns because the edit copy still
    // holds 12 while the live set kept the old number.
    EXPECT_EQ(confirm(1, 2), (QStringList{T(234), T(276)}));
    EXPECT_FALSE(dialog->confirmNotSaved);
    EXPECT_EQ(paramRow(QStringLiteral("system2")).split(' ').value(1), QStringLiteral("12"));
    EXPECT_EQ(para.tempNum, 12);
    // Exactly one row after two attempts: the failed one left none behind.
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().first().value(3), QStringLiteral("set"));
    EXPECT_FALSE(dialog->isVisible());
}
