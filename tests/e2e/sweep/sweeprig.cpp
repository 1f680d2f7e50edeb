#include "sweeprig.h"

#include "cyclefixture.h"
#include "params/wizardpara.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace sweep {

namespace {

double monoNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

constexpr int kAlarm = 2;
constexpr double kPartChance = 0.3;   // per camera and stage: a part left in its view

int tenths(double seconds)
{
    return int(seconds * 10 + 0.5);
}

// The set-up of a run, drawn from its seed: what a plant engineer could have taught.
Setup drawSetup(Function f, std::mt19937& rng)
{
    auto pick = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    Setup s;
    s.function = f;
    s.cameras = pick(1, 2);
    // Closing, ejection and the alarm either way round; the alarm as shipped more often.
    s.inverted = pick(0, 1) | pick(0, 1) << 1 | (pick(0, 3) ? 1 : 0) << kAlarm;
    if (f != Function::Multi)
        s.inverted |= 0xF0;  // the standard function's outputs 4 to 7, as it derives them
    s.productDelay = pick(5, 15) / 10.0;
    s.mouldDelay = pick(3, 10) / 10.0;
    switch (f) {
    case Function::Joined: s.product = pick(0, 3) != 0; break;
    case Function::Separate: s.product = true; break;
    case Function::Pulse: s.product = pick(0, 1) != 0; s.pulse = pick(3, 8) / 10.0; break;
    case Function::External: s.product = pick(0, 1) != 0; break;
    case Function::ReCheck:
        s.product = pick(0, 1) != 0;
        s.reChecks = pick(1, 3);
        s.reCheckDelay = pick(5, 15) / 10.0;
        break;
    case Function::Multi: {
        s.detections = pick(2, 3);
        // The detections of a group follow each other (each group's first one is reached by its
        // input, the others by the chain on it); the last one always has a group (closing).
        for (int d = 0; d < 8; ++d)
            s.group[d] = d == 0 ? 0 : d < s.detections ? std::max(s.group[d - 1], pick(0, 1)) : -1;
        s.groupInput[0] = 0;
        s.groupInput[1] = 2;
        s.cutMode[0] = pick(0, 5);
        s.cutMode[1] = pick(0, 5);
        for (int d = 0; d < s.detections; ++d)
            s.delay[d] = pick(3, 10) / 10.0;
        s.reCut = pick(0, 1) ? 0 : pick(5, 15) / 10.0;
        for (int o = 3; o <= 8; ++o)
            s.inverted |= pick(0, 1) << o;
        break;
    }
    }
    return s;
}

// The system parameters that make the set-up, over the cycle fixture's.
void teach(const Setup& s, WizardPara& p)
{
    const bool multi = s.function == Function::Multi;
    p.sysFunc = p.sysFuncNew = multi ? 3 : 0;
    p.isDetectProd = s.product ? 1 : 0;
    p.isDetectEnabled[0] = p.isDetectProd;
    p.trigInDelay[0] = tenths(s.productDelay);
    p.trigInDelay[1] = tenths(s.mouldDelay);
    for (int o = 0; o < 9; ++o)
        p.outInitState[o] = (s.inverted >> o) & 1;
    for (int i = 0; i < 9; ++i)
        p.inInitState[i] = 0;
    p.in4Use = 0;
    p.out4Use = 0;
    p.noAlarmSound = 0;
    p.okNgPulse = s.function == Function::Pulse ? 1 : 0;
    p.clampPulse = s.function == Function::Pulse ? tenths(s.pulse) : multi ? tenths(s.reCut) : 0;
    p.ejectorPulse = 0;
    p.reCheckNum[1] = s.function == Function::ReCheck ? s.reChecks : 0;
    p.reCheckDelay = s.function == Function::ReCheck ? tenths(s.reCheckDelay) : 0;
    p.separateSignal = s.function == Function::Separate ? 1 : 0;
    p.isSemiAuto = s.function == Function::Separate ? 1 : 0;
    p.externalTrig = s.function == Function::External ? 1 : 0;
    p.preCut = 0;
    p.cutClampOnMoldAlarm = p.moldNgClosePulse = p.prodNgNoEjector = p.ejectorPulseOnProdNg = p.noEjectorCtrlProd = 0;
    p.cutEjectorOnProdAlarm = p.cutEjectorWhenClamp = p.cutClampAfterMoldOk = p.cutEjectorAfterProdOk = 0;
    p.okMoldNum = p.moldNgTimedRelease = p.doorTrigDetect = p.shakeEraseTime = p.shieldPin = 0;
    p.inputResetReCheck = p.prodNgDoorSkip = p.isTempAutoUpdate = 0;
    p.isPswUsed = p.pswStopDetect = 0;
    p.picNumOK = p.picNumNG = 5;
    if (multi) {
        p.detectNum = s.detections;
        p.isSequential = 0;
        for (int d = 0; d < 8; ++d) {
            p.detectTrigGroup[d] = d < s.detections ? s.group[d] : -1;
            p.trigInDelay[d] = d < s.detections ? tenths(s.delay[d]) : 0;
        }
        p.trigGroupInput[0] = 0;  // input terminal 1: input 0
        p.trigGroupInput[1] = 1;  // input terminal 3: input 2
        p.trigGroupCutMode[0] = s.cutMode[0];
        p.trigGroupCutMode[1] = s.cutMode[1];
    }
}

QString hex3(int w)
{
    return QStringLiteral("0x%1").arg(w & 0x3FF, 3, 16, QLatin1Char('0'));
}

}  // namespace

const char* boardName(Board b)
{
    switch (b) {
    case Board::Kept: return "kept";
    case Board::Off: return "powered off";
    case Board::Silent: return "silent";
    }
    return "?";
}

Run::Run(const RunConfig& config) : m_config(config), m_rng(config.seed * 7919u + unsigned(config.function) * 104729u)
{
    m_setup = drawSetup(config.function, m_rng);
}

Run::~Run()
{
    if (m_holding)
        QFile::remove(m_holdFile);
}

double Run::draw(double lo, double hi)
{
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(m_rng);
}

bool Run::chance(double p)
{
    return std::uniform_real_distribution<double>(0, 1)(m_rng) < p;
}

void Run::tell(const QString& text) const
{
    if (m_config.verbose)
        std::printf("sweep %s/%u: %s\n", functionName(m_config.function), m_config.seed, qPrintable(text));
}

unsigned Run::heldActive() const
{
    return unsigned(m_heldWord ^ m_setup.inverted) & 0x3FF;
}

// The stage withheld the output and has allowed it again since `since` (withheld already when the
// stage came, by a start's duration cut, say, it counts as the stage's cut); or it never withheld
// it within the cut time (the oracle tells whether it should have). A cut after that release is
// another stage's, or a start's, to answer.
bool Run::releasedSince(int output, double since) const
{
    bool cut = false;
    for (const Timeline::Word& w : m_tl.words) {
        const bool active = ((w.word ^ m_setup.inverted) >> output) & 1;
        if (w.t < since) {
            cut = active;
            continue;
        }
        if (active)
            cut = true;
        else if (cut)
            return true;
    }
    return !cut && monoNow() > since + kCutGrace && !(heldActive() & (1u << output));
}

// The board's log from where the last read stopped: the words the appliance sent, the inputs the
// board reported (the first reply of each program's life and every change).
void Run::readBoard()
{
    if (!m_log.isOpen()) {
        m_log.setFileName(app.board().logPath());
        if (!m_log.open(QIODevice::ReadOnly))
            return;
    }
    m_logRest += m_log.readAll();
    int start = 0;
    for (int nl; (nl = m_logRest.indexOf('\n', start)) >= 0; start = nl + 1) {
        const QByteArray line = m_logRest.mid(start, nl - start);
        const int a = line.indexOf(' ');
        if (a < 0)
            continue;
        const int b = line.indexOf(' ', a + 1);
        const QByteArray dir = line.mid(a + 1, b < 0 ? -1 : b - a - 1);
        if (b < 0 || (dir != "host>" && dir != "board>"))
            continue;
        const double t = line.left(a).toDouble();
        const QByteArray bytes = QByteArray::fromHex(line.mid(b + 1).split(' ').mid(0, 8).join());
        if (dir == "host>" && bytes.size() == 6 && uchar(bytes[1]) == 2) {
            const int life = int(m_tl.lives.size()) - 1;
            if (life >= 0 && life != m_askLife && t >= m_tl.lives.back().start) {
                m_askLife = life;
                m_firstAsk = t;
            }
        } else if (dir == "host>" && bytes.size() == 6 && uchar(bytes[1]) == 1) {
            m_heldWord = (uchar(bytes[2]) | (uchar(bytes[3]) << 8)) & 0x3FF;
            m_tl.words.push_back({t, m_heldWord});
        } else if (dir == "board>" && bytes.size() == 8 && uchar(bytes[1]) == 2) {
            const int inputs = uchar(bytes[2]) | ((uchar(bytes[3]) & 3) << 8);
            const int life = int(m_tl.lives.size()) - 1;
            if (life != m_readLife || inputs != m_inputs)
                m_tl.reads.push_back({t, inputs});
            m_inputs = inputs;
            m_readLife = life;
            m_lastRead = t;
        }
    }
    m_logRest = m_logRest.mid(start);
}

bool Run::go(QString* why)
{
    tell(QString::fromStdString(m_setup.text()));
    if (!start(why))
        return false;
    const std::vector<int> inputs = stageInputs(m_setup);
    int lastFixed = -1;
    for (const FixedKill& f : m_config.fixed)
        lastFixed = std::max(lastFixed, f.cycle);
    const int maxCycles = m_config.cycles > 0 ? m_config.cycles : lastFixed + 1 + 40 + 12 * m_config.kills;
    for (m_cycle = 0; m_cycle < maxCycles; ++m_cycle) {
        for (int i = 0; i < int(inputs.size()) && !m_standing; ++i)
            if (!stage(i, inputs[size_t(i)], why))
                return false;
        if (m_standing)
            break;
        const int drawn = drawnKills();
        if (m_config.cycles == 0 && m_cycle >= lastFixed && m_config.kills > 0 && drawn >= m_config.kills)
            break;  // without kills: a production run of the whole cycle count, the baseline
    }
    // The last words of the run.
    sleepTicking(1.0, why);
    judgeSoFar();
    return why->isEmpty();
}

bool Run::start(QString* why)
{
    bool ok = false;
    const Setup s = m_setup;
    cyclee2e::prepareDetections(app, s.cameras, s.function == Function::Multi ? s.detections : 2,
                                [s](WizardPara& p) { teach(s, p); }, &ok);
    if (!ok) {
        *why = QStringLiteral("the set-up could not be laid");
        return false;
    }
    m_holdFile = app.path(QStringLiteral("kept-write-hold"));
    app.options.env.insert(QStringLiteral("MM_KEPT_WRITE_HOLD"), m_holdFile);
    const double launch = monoNow();
    if (!app.start()) {
        *why = QStringLiteral("the appliance did not start: ") + app.output().right(2000);
        return false;
    }
    m_tl.lives.push_back({launch});
    for (int k = 0; k < s.cameras; ++k)
        m_tl.frames.push_back({launch, k, s.function == Function::External ? Shown::None : Shown::Good});
    if (!mmtest::waitUntil([&] {
            readBoard();
            return m_lastRead >= launch;
        }, 30000)) {
        *why = QStringLiteral("the appliance never asked the board");
        return false;
    }
    return true;
}

void Run::sleepTicking(double seconds, QString* why)
{
    const double until = monoNow() + seconds;
    while (monoNow() < until && why->isEmpty()) {
        QThread::msleep(20);
        tick(why);
    }
}

bool Run::tick(QString* why)
{
    readBoard();
    const double now = monoNow();
    if (m_holdAt >= 0 && !m_holding && now >= m_holdAt) {
        mmtest::writeFile(m_holdFile, QByteArray());
        m_holding = true;
        m_holdAt = -1;
    }
    if (m_killAt >= 0 && now >= m_killAt)
        return kill(false, why);
    return true;
}

bool Run::kill(bool inStart, QString* why)
{
    readBoard();
    // The kill is the first thing stop() does; it then waits for the X server to end.
    const double k = monoNow();
    app.stop();
    readBoard();
    m_tl.lives.back().end = k;
    for (int c = 0; c < m_setup.cameras; ++c)
        m_tl.frames.push_back({k, c, Shown::None});
    KillRecord r;
    r.t = k;
    r.cycle = m_cycle;
    r.stage = m_stage;
    r.afterSignal = inStart ? -1 : k - m_signal;
    r.board = m_killBoard;
    r.slowDisk = m_holding;
    r.fixed = m_killFixed && !inStart;
    r.partLeft = m_partLeft;
    m_kills.push_back(r);
    tell(QStringLiteral("kill %1 (cycle %2 stage %3, %4 s after the signal, board %5%6)")
             .arg(m_kills.size()).arg(m_cycle).arg(m_stage).arg(r.afterSignal, 0, 'f', 2)
             .arg(QLatin1String(boardName(r.board)), r.slowDisk ? QStringLiteral(", slow disk") : QString()));
    m_killAt = -1;
    m_killFixed = false;
    m_holdAt = -1;
    if (m_holding) {
        QFile::remove(m_holdFile);
        m_holding = false;
    }
    if (r.board == Board::Off) {
        if (!app.board().ok(QStringLiteral("unplug")) || !app.board().ok(QStringLiteral("plug"))) {
            *why = QStringLiteral("the board could not be powered off and on");
            return false;
        }
        m_tl.powerOffs.push_back(monoNow());
        m_heldWord = 0;
    } else if (r.board == Board::Silent) {
        if (!app.board().ok(QStringLiteral("silent 1"))) {
            *why = QStringLiteral("the board could not be made silent");
            return false;
        }
        m_boardSilent = true;
    }
    m_signalSinceRestart = false;
    return restart(why);
}

bool Run::restart(QString* why)
{
    // The cameras start with the mould as it is: a part left stays in the mould.
    QJsonObject scenario = QJsonDocument::fromJson(mmtest::readFile(app.path(QStringLiteral("scenario.json")))).object();
    QJsonArray cams = scenario.value(QStringLiteral("cameras")).toArray();
    for (int k = 0; k < m_setup.cameras && k < cams.size(); ++k) {
        QJsonObject cam = cams.at(k).toObject();
        const QString ok = app.path(QStringLiteral("ok.png")), ng = app.path(QStringLiteral("ng.png"));
        cam[QStringLiteral("images")] = (m_partLeft >> k) & 1 ? QJsonArray{ng, ok} : QJsonArray{ok, ng};
        cams[k] = cam;
    }
    scenario[QStringLiteral("cameras")] = cams;
    mmtest::writeFile(app.path(QStringLiteral("scenario.json")), QJsonDocument(scenario).toJson());
    m_sceneShown = m_partLeft;
    m_ngFirst = m_partLeft;

    const double launch = monoNow();
    app.options.waitReady = false;
    if (!app.start()) {
        *why = QStringLiteral("the appliance did not start again: ") + app.output().right(2000);
        return false;
    }
    m_tl.lives.push_back({launch});
    for (int k = 0; k < m_setup.cameras; ++k)
        m_tl.frames.push_back({launch, k, m_setup.function == Function::External ? Shown::None
                                          : (m_partLeft >> k) & 1 ? Shown::Bad : Shown::Good});
    // Now and then the program is killed again while it starts.
    double startKill = -1;
    const bool fixedStartKill = !m_startKills.empty();
    Board startKillBoard = Board::Kept;
    if (fixedStartKill) {
        startKill = launch + 1.0;
        startKillBoard = m_startKills.front();
        m_startKills.erase(m_startKills.begin());
    } else if (drawing() && chance(0.1)) {
        startKill = launch + draw(0.3, 2.5);
    }
    double silentEnds = -1;
    bool answering = !m_boardSilent;
    const double deadline = launch + 120;
    for (;;) {
        QThread::msleep(20);
        readBoard();
        const double now = monoNow();
        if (startKill > 0 && now >= startKill) {
            m_killBoard = fixedStartKill ? startKillBoard : chance(0.5) ? Board::Kept : Board::Off;
            return kill(true, why);
        }
        const bool asked = m_askLife == int(m_tl.lives.size()) - 1;
        if (asked && !answering && silentEnds < 0)
            silentEnds = m_firstAsk + draw(0.5, 3.0);
        if (silentEnds > 0 && now >= silentEnds) {
            if (!app.board().ok(QStringLiteral("silent 0"))) {
                *why = QStringLiteral("the board could not answer again");
                return false;
            }
            answering = true;
            m_boardSilent = false;
        }
        if (asked && answering && now >= m_firstAsk + 0.3)
            return true;
        if (now > deadline) {
            *why = QStringLiteral("the restarted appliance never asked the board");
            return false;
        }
    }
}

int Run::drawnKills() const
{
    int n = 0;
    for (const KillRecord& k : m_kills)
        n += !k.fixed && k.afterSignal >= 0;
    return n;
}

// Kills are drawn once every fixed one is behind.
bool Run::drawing() const
{
    for (const FixedKill& f : m_config.fixed)
        if (f.cycle >= m_cycle)
            return false;
    return true;
}

void Run::chooseScene(int stageIndex)
{
    unsigned part = 0;
    for (const FixedKill& f : m_config.fixed) {
        if (f.cycle == m_cycle && f.stage == stageIndex) {
            m_partLeft = f.partLeft;
            return;
        }
    }
    for (int k = 0; k < m_setup.cameras; ++k)
        part |= (chance(kPartChance) ? 1u : 0u) << k;
    m_partLeft = part;
}

// The cameras show the mould as it is; under external triggering every camera takes it at the
// machine's signal, and the whole set is the trigger.
bool Run::showScene(unsigned partLeft, bool asTrigger, QString* why, bool stage)
{
    m_partLeft = partLeft;
    const size_t livesBefore = m_tl.lives.size();
    double last = -1;
    for (int k = 0; k < m_setup.cameras; ++k) {
        const bool part = (partLeft >> k) & 1;
        if (!asTrigger && bool((m_sceneShown >> k) & 1) == part)
            continue;
        // A set is complete once its last frame is taken, which is after it was asked for: the
        // oracle reads the set from the asking on.
        last = monoNow();
        // Until the camera has taken the new frame it may still show the old one: either counts.
        Shown before = Shown::None;
        for (const Timeline::Frame& f : m_tl.frames)
            if (f.camera == k)
                before = f.shown;
        m_tl.frames.push_back({last, k, before == Shown::Good || !part ? Shown::Good : before});
        // After a restart the scenario lists the mould as it was then first.
        const bool ngFirst = (m_ngFirst >> k) & 1;
        const int frame = part == ngFirst ? 0 : 1;
        if (!app.selectFrame(frame, k)) {
            if (m_tl.lives.size() != livesBefore)
                return true;  // killed meanwhile
            *why = QStringLiteral("camera %1 did not take frame %2").arg(k).arg(frame);
            return false;
        }
        m_tl.frames.push_back({monoNow(), k, part ? Shown::Bad : Shown::Good});
        if (!tick(why))
            return false;
        if (m_tl.lives.size() != livesBefore)
            return true;  // killed: the set is lost with the program
    }
    m_sceneShown = partLeft;
    if (asTrigger && stage && last >= 0)
        m_tl.sets.push_back(last);
    return true;
}

bool Run::stage(int index, int input, QString* why)
{
    m_stage = index;
    const Function f = m_setup.function;
    // The machine goes on only when the board allows it: no alarm, and the permissions the last
    // stage needed.
    unsigned needed = 1u << kAlarm;
    if (f == Function::Separate)
        needed |= input == 0 ? 1u : 2u;
    else if (f != Function::Multi)
        needed |= index == 0 ? (guardedOutputs(m_setup) | 1u) : 0u;
    if (!awaitAllowed(needed, f == Function::Pulse ? m_setup.pulse + 1.5 : 1.5, why))
        return false;

    if (m_standing)
        return true;
    chooseScene(index);
    double signal;
    if (f == Function::External) {
        if (!showScene(m_partLeft, true, why))
            return false;
        signal = m_tl.sets.empty() ? monoNow() : m_tl.sets.back();
    } else {
        if (!showScene(m_partLeft, false, why))
            return false;
        const int holdMs = int(draw(150, 700));
        if (!app.board().ok(QStringLiteral("pulse %1 %2").arg(input).arg(holdMs))) {
            *why = QStringLiteral("the board took no stage signal");
            return false;
        }
        signal = monoNow();
    }
    m_signal = signal;
    m_signals.push_back(signal);
    m_signalSinceRestart = true;
    // The stage's detections are all due by `delays`, judged (and re-checked) by `judged`.
    const Plan plan = planFor(m_setup, input);
    double delays = 0;
    for (const Due& d : plan.dues)
        delays = std::max(delays, d.after);
    const double judged =
        delays + (f == Function::ReCheck ? m_setup.reChecks * (m_setup.reCheckDelay + 0.5) + 1.0 : 0.0);

    // A kill at a random moment of the stage, or the fixed one.
    const int drawn = drawnKills();
    for (const FixedKill& fk : m_config.fixed) {
        if (fk.cycle == m_cycle && fk.stage == index) {
            m_killAt = signal + fk.afterSignal;
            m_killFixed = true;
            m_killBoard = fk.board;
            m_startKills = fk.inStart;
            m_waitKill = fk.inWait;
            m_waitKillBoard = fk.waitBoard;
            m_machineAfter = fk.machineAfter;
            m_waitsForWord = fk.waitsForWord;
            m_doorKill = fk.afterDoor;
            m_holdAt = fk.slowDisk ? signal + fk.diskHoldsFrom : -1;
            // Holding from the signal: before the stage's first kept write, not a tick later.
            if (fk.slowDisk && fk.diskHoldsFrom <= 0 && !m_holding) {
                mmtest::writeFile(m_holdFile, QByteArray());
                m_holding = true;
                m_holdAt = -1;
            }
        }
    }
    if (m_killAt < 0 && drawing() && drawn < m_config.kills && chance(m_config.killChance)) {
        m_killAt = signal + draw(0, judged + 1.5);
        const double b = draw(0, 1);
        m_killBoard = b < 0.45 ? Board::Kept : b < 0.8 ? Board::Off : Board::Silent;
        m_holdAt = chance(0.3) ? signal + draw(0, m_killAt - signal) : -1;
    }

    // The stage's own withholdings are answered (or its time is up); a kill still due is made.
    unsigned own = 0;
    for (const Due& d : plan.dues)
        own |= outputOf(m_setup, d.detection) >= 0 ? 1u << outputOf(m_setup, d.detection) : 0u;
    const unsigned awaited = plan.cuts & guardedOutputs(m_setup) & own;
    double deadline = signal + judged + 2.0;
    // The machine's next stage comes after this one's delays: a signal while a delay counts is
    // one the appliance drops.
    const double minimum = signal + delays + (awaited ? 0.3 : 1.0) + (f == Function::Pulse ? m_setup.pulse : 0.0);
    // With automatic re-checks a part may fall out between them.
    double fallsOut = f == Function::ReCheck && m_partLeft && chance(0.5)
                          ? signal + delays + draw(0.3, m_setup.reChecks * m_setup.reCheckDelay)
                          : -1;
    size_t lives = m_tl.lives.size();
    for (;;) {
        QThread::msleep(20);
        if (!tick(why))
            return false;
        const double now = monoNow();
        if (fallsOut > 0 && now >= fallsOut) {
            fallsOut = -1;
            tell(QStringLiteral("the part falls out %1 s after the signal").arg(now - signal, 0, 'f', 2));
            if (!showScene(0, false, why))
                return false;
        }
        if (m_tl.lives.size() != lives) {
            lives = m_tl.lives.size();
            deadline = std::max(deadline, now + 2.0);
        }
        bool answered = true;
        for (int o = 0; o < 10; ++o)
            if (awaited & (1u << o))
                answered = answered && releasedSince(o, signal);
        // (A fixed kill's machine may wait for the restarted program's first word.)
        const bool spoke = !m_waitsForWord || m_killAt >= 0 ||
                           (!m_tl.words.empty() && m_tl.words.back().t >= m_tl.lives.back().start) ||
                           now >= deadline + 30.0;
        if (((answered && now >= minimum) || now >= deadline) && m_killAt < 0 && spoke)
            break;
    }
    m_waitsForWord = false;
    judgeSoFar();
    unsigned stuck = 0;
    for (int o = 0; o < 10; ++o)
        if ((awaited & (1u << o)) && !releasedSince(o, signal))
            stuck |= 1u << o;
    if (stuck && !operatorReleases(stuck, why))
        return false;
    QCoreApplication::processEvents();
    if (!app.running()) {
        *why = QStringLiteral("the appliance ended by itself: ") + app.output().right(2000);
        return false;
    }
    return true;
}

bool Run::awaitAllowed(unsigned outputs, double limit, QString* why)
{
    // A program that never speaks again is met by the operator all the same.
    const double asked = monoNow();
    while (monoNow() < std::min(asked + 60.0, machineWaitsUntil(m_tl, asked, limit))) {
        if (!(heldActive() & outputs))
            return true;
        QThread::msleep(20);
        if (!tick(why))
            return false;
    }
    const unsigned stuck = heldActive() & outputs;
    return !stuck || operatorReleases(stuck, why);
}

// Seconds from a release to the machine's next signal, at most: drawn from 0, so that a signal may
// come while what the release ran is still being judged.
constexpr double kMachineRestarts = 1.5;

// The machine stands: the operator looks, takes a part out where one is left and closes the door
// (the appliance's re-check of a latched NG), up to three times.
bool Run::operatorReleases(unsigned outputs, QString* why)
{
    judgeSoFar();
    const Verdict v = judge(m_setup, m_tl, monoNow());
    const unsigned notOwed = outputs & guardedOutputs(m_setup) & ~v.owed;
    if (notOwed) {
        QString where;
        if (!m_signalSinceRestart && !m_kills.empty()) {
            countKillNg(m_kills.back());
            where = QStringLiteral("after kill %1%2").arg(m_kills.size()).arg(m_kills.back().doubtNgs ? QStringLiteral(" (doubt after an unclean end)") : QString());
        } else {
            ++m_wrongNgsRunning;
            where = QStringLiteral("in production");
        }
        const QString note = QStringLiteral("wrong NG %1: outputs %2 held (board %3) with nothing withheld by right; words: %4")
                                 .arg(where, hex3(int(notOwed)), hex3(int(heldActive())),
                                      QString::fromStdString(wordTrace(m_setup, m_tl, m_signal - 0.5)));
        m_ngNotes.push_back(note);
        tell(note);
    }
    // Whatever the stage could still judge is over before anyone touches the mould.
    const double span = stageSpan(m_setup, stageInputs(m_setup)[size_t(m_stage)]);
    sleepTicking(std::max(0.0, m_signal + span + 0.2 - monoNow()), why);
    for (int attempt = 0; attempt < 3 && why->isEmpty(); ++attempt) {
        if (attempt == 0 && m_killAt < 0 && m_waitKill >= 0) {
            m_killAt = monoNow() + m_waitKill;
            m_killBoard = m_waitKillBoard;
            m_killFixed = true;
            m_waitKill = -1;
        }
        if (drawing() && m_killAt < 0 && attempt == 0 && chance(0.25)) {
            const int drawn = drawnKills();
            if (drawn < m_config.kills) {
                m_killAt = monoNow() + draw(0, 1.5);
                m_killBoard = chance(0.5) ? Board::Kept : chance(0.6) ? Board::Off : Board::Silent;
            }
        }
        sleepTicking(draw(0.5, 1.5), why);
        // Under external triggering a camera takes a picture only when asked: the operator asks
        // for one of the mould as it is now, emptied or found empty, before closing the door
        // (which is no stage of the machine). Without it the re-check has nothing new to judge.
        const bool external = m_setup.function == Function::External;
        if ((m_partLeft || external) && !showScene(0, external, why, false))
            return false;
        const double door = monoNow();
        if (!app.board().ok(QStringLiteral("pulse 1 300"))) {
            *why = QStringLiteral("the board took no door signal");
            return false;
        }
        if (m_doorKill >= 0 && m_killAt < 0) {
            m_killAt = door + m_doorKill;
            m_killBoard = m_waitKillBoard;
            m_killFixed = true;
            m_doorKill = -1;
        }
        // An output that a duration cut gives back for a moment only (and cuts again after it)
        // has been given once it was released since the door, by the program running now (a
        // release before a kill is not one the restarted program stands by); the alarm must be
        // off now.
        const auto given = [&] {
            if (heldActive() & outputs & (1u << kAlarm))
                return false;
            const double since = std::max(door, m_tl.lives.back().start);
            for (int o = 0; o < 10; ++o)
                if (o != kAlarm && (outputs & (1u << o)) && (heldActive() & (1u << o)) && !releasedSince(o, since))
                    return false;
            return true;
        };
        const double until = monoNow() + kMaxLate + stageSpan(m_setup, stageInputs(m_setup).back()) + 2.0;
        while (monoNow() < until && why->isEmpty()) {
            if (given() && m_killAt < 0) {
                // The operator starts the machine again: its next signal comes any moment after
                // the door closed, whatever the release ran may still be judging.
                const double after = draw(0, kMachineRestarts);
                sleepTicking(m_machineAfter >= 0 ? m_machineAfter : after, why);
                m_machineAfter = -1;
                return why->isEmpty();
            }
            QThread::msleep(20);
            tick(why);
        }
    }
    if (!why->isEmpty())
        return false;
    // The machine stands with the mould withheld: no stage can come any more, the run ends here.
    ++m_unreleased;
    m_standing = true;
    // Earned by the operator's re-check and still held: a wrong NG of its own.
    if (!notOwed && (outputs & guardedOutputs(m_setup) & ~judge(m_setup, m_tl, monoNow()).owed & heldActive())) {
        if (!m_signalSinceRestart && !m_kills.empty())
            ++m_kills.back().wrongNgs;
        else
            ++m_wrongNgsRunning;
    }
    const QString note = QStringLiteral("the operator could not release %1 (board %2) %3; words: %4")
                             .arg(hex3(int(outputs)), hex3(int(heldActive())),
                                  !m_signalSinceRestart && !m_kills.empty()
                                      ? QStringLiteral("after kill %1").arg(m_kills.size())
                                      : QStringLiteral("in production"),
                                  QString::fromStdString(wordTrace(m_setup, m_tl, m_signal - 0.5)));
    m_ngNotes.push_back(note);
    tell(note);
    return true;
}

void Run::countKillNg(KillRecord& kill)
{
    int life = -1;
    for (int i = 0; i < int(m_tl.lives.size()); ++i)
        if (m_tl.lives[size_t(i)].start >= kill.t && life < 0)
            life = i;
    if (life >= 0 && doubtAfterUncleanEnd(m_tl, life, kill.board == Board::Silent))
        ++kill.doubtNgs;
    else
        ++kill.wrongNgs;
}

void Run::judgeSoFar()
{
    const Verdict v = judge(m_setup, m_tl, monoNow());
    for (size_t i = 0; i < v.killPhases.size() && i < m_kills.size(); ++i)
        m_kills[i].phase = v.killPhases[i];
    // An NG pulse no judgement gave: a wrong NG of the kill before it when no stage came between.
    for (; m_ngPulses < v.unearnedNgPulses.size(); ++m_ngPulses) {
        const double t = v.unearnedNgPulses[m_ngPulses];
        KillRecord* kill = nullptr;
        for (KillRecord& k : m_kills)
            if (k.t <= t)
                kill = &k;
        bool stageBetween = false;
        for (double sig : m_signals)
            stageBetween = stageBetween || (kill && sig > kill->t && sig < t);
        if (kill && !stageBetween)
            countKillNg(*kill);
        else
            ++m_wrongNgsRunning;
        const QString note = QStringLiteral("wrong NG: an NG pulse no judgement gave; words: %1")
                                 .arg(QString::fromStdString(wordTrace(m_setup, m_tl, (kill ? kill->t : t) - 1.0, t + 0.5)));
        m_ngNotes.push_back(note);
        tell(note);
    }
    for (size_t i = m_wrong.size(); i < v.wrongOks.size(); ++i) {
        const WrongOk& w = v.wrongOks[i];
        for (auto k = m_kills.rbegin(); k != m_kills.rend(); ++k) {
            if (k->t <= w.t) {
                ++k->wrongOks;
                break;
            }
        }
        m_wrong.push_back(w);
        const QString text = escapeText(w);
        tell(text);
        if (!m_config.escapes.isEmpty()) {
            QFile out(m_config.escapes);
            if (out.open(QIODevice::Append | QIODevice::Text))
                out.write(text.toUtf8() + "\n\n");
        }
    }
}

QString Run::escapeText(const WrongOk& w) const
{
    const KillRecord* kill = nullptr;
    int n = 0;
    for (size_t i = 0; i < m_kills.size(); ++i) {
        if (m_kills[i].t <= w.t) {
            kill = &m_kills[i];
            n = int(i) + 1;
        }
    }
    QString s = QStringLiteral("- sweep: function %1, seed %2; set-up: %3\n")
                    .arg(QLatin1String(functionName(m_config.function))).arg(m_config.seed)
                    .arg(QString::fromStdString(m_setup.text()));
    double from = m_signal - 0.5;
    if (kill) {
        const int input = stageInputs(m_setup)[size_t(std::max(0, kill->stage))];
        s += QStringLiteral("  kill %1: cycle %2, stage %3 (input %4), parts left 0x%9 (bit k: camera k), %5, phase %6, "
                            "board %7%8\n")
                 .arg(n).arg(kill->cycle).arg(kill->stage).arg(input)
                 .arg(kill->afterSignal >= 0 ? QStringLiteral("%1 s after the stage's signal").arg(kill->afterSignal, 0, 'f', 3)
                                             : QStringLiteral("during the start"))
                 .arg(QLatin1String(phaseName(kill->phase)), QLatin1String(boardName(kill->board)),
                      kill->slowDisk ? QStringLiteral(", the disk holding the kept writes") : QString())
                 .arg(kill->partLeft, 0, 16);
        from = kill->t - std::max(0.0, kill->afterSignal) - 0.5;
        s += QStringLiteral("  wrong OK: output %1 at %2 s after the kill: %3; word %4 (active %5)\n")
                 .arg(w.output).arg(w.t - kill->t, 0, 'f', 3).arg(QString::fromStdString(w.why), hex3(w.word),
                                                                 hex3(w.word ^ m_setup.inverted));
    } else {
        s += QStringLiteral("  wrong OK without a kill: output %1: %2; word %3 (active %4)\n")
                 .arg(w.output).arg(QString::fromStdString(w.why), hex3(w.word), hex3(w.word ^ m_setup.inverted));
    }
    s += QStringLiteral("  words (active outputs, from 0.5 s before the stage's signal): %1\n")
             .arg(QString::fromStdString(wordTrace(m_setup, m_tl, from, w.t + 0.5)));
    s += QStringLiteral("  replay: MM_SWEEP_FUNCTIONS=%1 MM_SWEEP_SEEDS=1 MM_SWEEP_FIRST_SEED=%2 MM_SWEEP_KILLS=%3 build/bin/bench_faultsweep")
             .arg(QLatin1String(functionName(m_config.function))).arg(m_config.seed).arg(m_config.kills);
    return s;
}

QString Run::report() const
{
    QString s = QStringLiteral("%1 seed %2: %3\n").arg(QLatin1String(functionName(m_config.function))).arg(m_config.seed)
                    .arg(QString::fromStdString(m_setup.text()));
    for (const WrongOk& w : m_wrong)
        s += escapeText(w) + QLatin1Char('\n');
    for (const QString& n : m_ngNotes)
        s += n + QLatin1Char('\n');
    return s;
}

void SweepTable::add(const Run& run)
{
    const int f = int(run.setup().function);
    ++m_runs[f];
    m_cycles[f] += run.cycles();
    m_runningWrongNgs[f] += run.wrongNgsRunning();
    m_unreleased[f] += run.unreleased();
    for (const KillRecord& k : run.kills()) {
        Cell& c = m_cells[f][int(k.phase)][int(k.board)];
        ++c.kills;
        c.wrongOks += k.wrongOks;
        c.wrongNgs += k.wrongNgs;
        c.doubtNgs += k.doubtNgs;
    }
    for (const WrongOk& w : run.wrongOks())
        m_noKillWrongOks[f] += run.kills().empty() || w.t < run.kills().front().t;
}

QString SweepTable::text() const
{
    QString s = QString::asprintf("%-9s %-8s %-12s %6s %9s %9s %9s\n", "function", "phase", "board", "kills", "wrong OK",
                                  "wrong NG", "doubt NG");
    for (Function f : kFunctions) {
        const int fi = int(f);
        if (!m_runs[fi])
            continue;
        Cell total;
        for (int p = 0; p < kPhases; ++p) {
            for (int b = 0; b < kBoards; ++b) {
                const Cell& c = m_cells[fi][p][b];
                if (!c.kills)
                    continue;
                s += QString::asprintf("%-9s %-8s %-12s %6d %9d %9d %9d\n", functionName(f), phaseName(Phase(p)),
                                       boardName(Board(b)), c.kills, c.wrongOks, c.wrongNgs, c.doubtNgs);
                total.kills += c.kills;
                total.wrongOks += c.wrongOks;
                total.wrongNgs += c.wrongNgs;
                total.doubtNgs += c.doubtNgs;
            }
        }
        s += QString::asprintf("%-9s %-8s %-12s %6d %9d %9d %9d   (%d runs, %d cycles; without a kill: %d wrong OK, %d wrong NG; "
                               "not released by the operator: %d)\n",
                               functionName(f), "all", "", total.kills, total.wrongOks + m_noKillWrongOks[fi],
                               total.wrongNgs + m_runningWrongNgs[fi], total.doubtNgs, m_runs[fi], m_cycles[fi], m_noKillWrongOks[fi],
                               m_runningWrongNgs[fi], m_unreleased[fi]);
    }
    return s;
}

int SweepTable::sum(int Cell::*field) const
{
    int n = 0;
    for (const auto& f : m_cells)
        for (const auto& p : f)
            for (const Cell& c : p)
                n += c.*field;
    return n;
}

int SweepTable::kills() const
{
    return sum(&Cell::kills);
}

int SweepTable::wrongOks() const
{
    int n = sum(&Cell::wrongOks);
    for (int x : m_noKillWrongOks)
        n += x;
    return n;
}

int SweepTable::doubtNgs() const
{
    return sum(&Cell::doubtNgs);
}

int SweepTable::wrongNgs() const
{
    int n = sum(&Cell::wrongNgs);
    for (int x : m_runningWrongNgs)
        n += x;
    return n;
}

}  // namespace sweep
