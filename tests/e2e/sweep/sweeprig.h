#pragma once
// The fault sweep: a seeded random production run of the real appliance (simulated board and
// cameras, the cycle fixture's frames of a clean mould and of a part left behind) in one of the
// functions the oracle knows, with the program killed (kill -9) at random instants, the board
// powered off with it or silent at the restart, and the disk holding the kept files' writes now
// and then; after each kill the program starts again on the same folder. A simulated machine
// goes on only when the board allows it (closing, ejection, no alarm); when it stays withheld
// the operator takes the part out and closes the door (a re-check), as at the machine. The
// oracle (sweeporacle.h) then reads the board's words against the scene the run drove.
//
// The run writes what it drove into a sweep::Timeline as it goes: its own moments (launch, kill,
// power, frames selected and taken) and, from the board's log, the inputs the board reported and
// the words the appliance sent.
#include "sweeporacle.h"

#include "support/appliance.h"

#include <QFile>
#include <QString>
#include <random>
#include <vector>

namespace sweep {

enum class Board { Kept, Off, Silent };
constexpr int kBoards = 3;
const char* boardName(Board b);

struct KillRecord {
    double t = 0;             // the program dead
    int cycle = -1, stage = -1;
    double afterSignal = -1;  // seconds after its stage's signal; -1 during a start
    Board board = Board::Kept;
    bool slowDisk = false;
    bool fixed = false;       // one of RunConfig::fixed
    unsigned partLeft = 0;    // bit k: camera k saw a part left
    Phase phase = Phase::Rest;
    int wrongOks = 0;
    int wrongNgs = 0;
    int doubtNgs = 0;         // wrong NGs of a restart whose board could not tell (doubtAfterUncleanEnd)
};

// A kill the run makes instead of drawing one: a fixed case of an escape.
struct FixedKill {
    int cycle = 0;            // the machine's cycle, from 0
    int stage = 0;            // the stage of that cycle, from 0
    double afterSignal = 0;   // seconds after the stage's signal
    Board board = Board::Kept;
    bool slowDisk = false;
    unsigned partLeft = 0;    // bit k: camera k sees a part left in that stage
    double diskHoldsFrom = 0; // slowDisk: seconds after the stage's signal the disk starts holding
                              // (0: at once, before the stage's first kept write)
    std::vector<Board> inStart; // then killed again during as many starts, 1 s after each launch,
                                // the board as listed
    double inWait = -1;         // then killed again this long after the operator next comes to
                                // the machine (-1: not), the board as waitBoard
    Board waitBoard = Board::Kept;
    double machineAfter = -1;   // the machine's next signal this long after the operator's release
                                // that follows (-1: drawn)
    bool waitsForWord = false;  // after the kill the machine goes on only once the restarted
                                // program has sent the board a word (within 30 s)
    double afterDoor = -1;      // then killed again this long after the operator's next door
                                // closes (-1: not), the board as waitBoard
};

struct RunConfig {
    Function function = Function::Joined;
    unsigned seed = 1;
    int kills = 6;                 // drawn kills to make
    double killChance = 0.7;       // per stage
    std::vector<FixedKill> fixed;  // made first; kills are drawn once they are behind
    int cycles = 0;                // when set, the run ends after that many cycles
    QString escapes;               // where each wrong OK is told as found (appended)
    bool verbose = false;
};

class Run {
public:
    explicit Run(const RunConfig& config);
    ~Run();

    // Drives the whole run; false (and why) when the rig itself failed.
    bool go(QString* why);

    const Setup& setup() const { return m_setup; }
    const Timeline& timeline() const { return m_tl; }
    const std::vector<KillRecord>& kills() const { return m_kills; }
    const std::vector<WrongOk>& wrongOks() const { return m_wrong; }
    int wrongNgsRunning() const { return m_wrongNgsRunning; }
    int unreleased() const { return m_unreleased; }
    // The operator could not release what the machine needs: the run ended there.
    bool standing() const { return m_standing; }
    int cycles() const { return m_cycle; }
    // What the run found, for a failure's message: every wrong OK and wrong NG with its words.
    QString report() const;

    mmtest::Appliance app;

private:
    bool start(QString* why);
    bool stage(int index, int input, QString* why);
    bool awaitAllowed(unsigned outputs, double limit, QString* why);
    bool operatorReleases(unsigned outputs, QString* why);
    void chooseScene(int stageIndex);
    bool drawing() const;
    // asTrigger: every camera takes the frame (external triggering); stage: the machine's signal
    bool showScene(unsigned partLeft, bool asTrigger, QString* why, bool stage = true);
    int drawnKills() const;
    bool tick(QString* why);
    bool kill(bool inStart, QString* why);
    bool restart(QString* why);
    void readBoard();
    void judgeSoFar();
    // A wrong NG of the last kill: apart when its restart's board could not tell what it held.
    void countKillNg(KillRecord& kill);
    void tell(const QString& text) const;
    double draw(double lo, double hi);
    bool chance(double p);
    unsigned heldActive() const;
    bool releasedSince(int output, double since) const;
    void sleepTicking(double seconds, QString* why);
    QString escapeText(const WrongOk& w) const;

    RunConfig m_config;
    std::mt19937 m_rng;
    Setup m_setup;
    Timeline m_tl;
    std::vector<KillRecord> m_kills;
    std::vector<WrongOk> m_wrong;
    std::vector<QString> m_ngNotes;
    std::vector<double> m_signals;     // every stage's signal
    size_t m_ngPulses = 0;             // unearned NG pulses counted so far
    int m_wrongNgsRunning = 0;
    int m_unreleased = 0;
    bool m_standing = false;
    int m_cycle = 0;
    int m_stage = 0;
    double m_signal = -1;          // the current stage's signal
    unsigned m_partLeft = 0;       // bit k: camera k sees a part now (the mould as it is)
    unsigned m_sceneShown = 0;     // what the cameras were told to show
    int m_heldWord = 0;            // what the board holds
    int m_inputs = 0;              // the inputs the board last reported
    double m_lastRead = -1;
    double m_firstAsk = -1;        // the current program's first status request
    int m_askLife = -1;
    unsigned m_ngFirst = 0;        // bit k: camera k's scenario lists the part left first
    int m_readLife = -1;
    bool m_signalSinceRestart = true;
    bool m_boardSilent = false;        // the board answers nothing until the restart has asked it
    // The kill the current stage holds, and its faults.
    double m_killAt = -1;
    Board m_killBoard = Board::Kept;
    bool m_killFixed = false;
    std::vector<Board> m_startKills;  // kills a fixed one still makes during the starts after it
    double m_waitKill = -1;           // a fixed one's kill when the operator next comes (FixedKill::inWait)
    Board m_waitKillBoard = Board::Kept;
    double m_machineAfter = -1;       // FixedKill::machineAfter, for the release that follows
    bool m_waitsForWord = false;      // FixedKill::waitsForWord, for the stage of that kill
    double m_doorKill = -1;           // FixedKill::afterDoor
    double m_holdAt = -1;
    bool m_holding = false;
    QString m_holdFile;
    // The board's log, read on from where the last read stopped.
    QFile m_log;
    QByteArray m_logRest;
};

// Kills, wrong OKs and wrong NGs per function, what the kill met and what the board did.
class SweepTable {
public:
    void add(const Run& run);
    QString text() const;
    int kills() const;
    int wrongOks() const;
    int wrongNgs() const;  // doubt NGs apart
    int doubtNgs() const;

private:
    struct Cell {
        int kills = 0, wrongOks = 0, wrongNgs = 0, doubtNgs = 0;
    };
    int sum(int Cell::*field) const;
    Cell m_cells[6][kPhases][kBoards];
    int m_noKillWrongOks[6] = {};
    int m_runningWrongNgs[6] = {};
    int m_unreleased[6] = {};
    int m_runs[6] = {};
    int m_cycles[6] = {};
};

}  // namespace sweep
