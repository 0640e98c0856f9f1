// Demo data for a private server: reference tables of the call-record and
// tariff databases and call records shaped like a real exchange's.
// The same seed and end date always give the same files.
//
//   pricel-demogen --out DIR [--calls N] [--archive-calls N] [--seed S] [--end YYYY-MM-DD]
//
// Writes DIR/reference.sql, DIR/connection.tsv, DIR/archive_YYYY.tsv and
// DIR/load.sql (which loads all of them; run it with the client's --local-infile).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <climits>
#include <unistd.h>

namespace {

// splitmix64: small, fast and the same on every compiler (unlike std distributions).
class Random {
public:
    // Any seed, zero included, gives a usable sequence, because Next adds a constant to the state
    // before mixing it.
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    // Each call adds a fixed odd step to the state and passes the result through two
    // xor-shift-multiply rounds. The sequence therefore depends only on the seed and on how many
    // numbers were drawn before.
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 <= result < n
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }
    // Keeps the top 53 bits and scales them by 2^-53, giving a double in [0, 1) that never equals
    // 1.
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    // Returns true with probability p: never for p <= 0, always for p >= 1.
    bool Chance(double p) { return Unit() < p; }

private:
    std::uint64_t m_state;
};

// Civil dates as day numbers (days since 1970-01-01), no time zones involved.
long DaysFromCivil(int y, int m, int d)
{
    // Years are counted from March so that a leap day falls at the end of a year. January and
    // February therefore belong to the previous year.
    y -= m <= 2;
    // An era is a 400-year cycle of 146097 days. The subtraction makes the division round down for
    // negative years.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the year counted from March 1. March 1 gives 0, and January 1 gives (153*10+2)/5 =
    // 306.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Shifts the count so that 1970-01-01 is day 0. For 1970-01-01: era 4, doe 135080, and 584388
    // + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil: day 0 gives 1970-01-01.
void CivilFromDays(long z, int* y, int* m, int* d)
{
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The three division terms remove the leap days of the era before dividing by 365.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long yy = yoe + era * 400;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yy + (*m <= 2));
}

// Splits the seconds into a day number and seconds of the day, with no time zone. For example,
// 90061 becomes day 1 and 3661 seconds, so 1970-01-02 01:01:01.
std::string FormatTime(long long seconds)
{
    long days = static_cast<long>(seconds / 86400);
    long rest = static_cast<long>(seconds % 86400);
    int y, m, d;
    CivilFromDays(days, &y, &m, &d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02ld:%02ld:%02ld", y, m, d, rest / 3600, rest / 60 % 60, rest % 60);
    return buf;
}

std::string FormatDay(long day)
{
    // Keeps only the "YYYY-MM-DD" part.
    return FormatTime(static_cast<long long>(day) * 86400).substr(0, 10);
}

long FirstOfMonth(long day, int monthsBack)
{
    int y, m, d;
    CivilFromDays(day, &y, &m, &d);
    // A running month index lets subtraction cross years. From 2024-02-10 going six months back:
    // 2024*12+1-6 = 24283, which gives 2023-08-01.
    int index = y * 12 + (m - 1) - monthsBack;
    return DaysFromCivil(index / 12, index % 12 + 1, 1);
}

struct Direction {
    int country, zone, ind;
};

struct Subscriber {
    int zone, ind;
};

struct ForeignZone {
    int country, zone;
};

// One call-record row as written to the TSV. A duration of 0 marks an unanswered call.
struct Call {
    long long time;
    int inCountry, inZone, inInd, inChannel;
    std::string called;
    int outCountry, outZone, outInd, outChannel;
    // `reason` takes the close-reason ids inserted into con_close_reason.
    int duration, reason;
    // Seconds from arrival to answer, and for unanswered calls seconds from arrival to disconnect.
    int establishDelay, failHold;
};

// Parallel arrays indexed by home zone 0 to 4, giving 175 subscribers in all.
const int kHomeZones[] = {141, 142, 143, 231, 345};
const int kHomeZoneSizes[] = {60, 40, 30, 25, 20};
const char* const kHomeZoneNames[] = {"Центральная", "Северная", "Южная", "Восточная", "Западная"};
// Names of the inter-station pipes, which are indexes 101 to 106 of zone 500.
const char* const kPipeNames[] = {"Москва МТС", "С.-Петербург", "Минск", "Киев", "Ташкент", "Алматы"};

struct CountryInfo {
    int code;
    const char* name;
    int group; // tariff country group
};
// In the call-record country table, each entry's type is its position here plus one, because the
// home network 64 takes type 0.
const CountryInfo kCountries[] = {
    {7, "Россия", 3},  {44, "Великобритания", 4}, {49, "Германия", 4}, {81, "Япония", 6},      {86, "Китай", 0},
    {90, "Турция", 4}, {375, "Беларусь", 3},      {380, "Украина", 3}, {998, "Узбекистан", 5},
};

struct ZoneInfo {
    int country, zone;
    const char* name;
};
// Each foreign zone gets indexes 101 to 105, both in the ind table and in the calls.
const ZoneInfo kForeignZones[] = {
    {7, 495, "Москва"},   {7, 812, "С.-Петербург"}, {7, 383, "Новосибирск"}, {44, 207, "Лондон"},
    {49, 301, "Берлин"},  {49, 403, "Гамбург"},     {81, 300, "Токио"},      {86, 100, "Пекин"},
    {90, 212, "Стамбул"}, {375, 172, "Минск"},      {380, 440, "Киев"},      {998, 712, "Ташкент"},
};

// Only WriteCalls draws from the single random stream, because WriteReference is const. The output
// for a seed therefore depends on the order and sizes of the WriteCalls calls.
class Generator {
public:
    // Lists the subscribers zone by zone with indexes from 101. `varied` widens the dialled and
    // routed indexes in MakeCall.
    Generator(std::uint64_t seed, long endDay, bool varied = false)
        : m_random(seed)
        , m_endDay(endDay)
        , m_varied(varied)
    {
        for (int z = 0; z < 5; ++z)
            for (int i = 0; i < kHomeZoneSizes[z]; ++i)
                m_subscribers.push_back({kHomeZones[z], 101 + i});
    }

    void WriteReference(FILE* f) const;
    // Calls of the days [firstDay, lastDay], in time order, about `count` in all.
    void WriteCalls(FILE* f, long firstDay, long lastDay, long long count);

private:
    Call MakeCall(long long time);
    const Subscriber& PickSubscriber();

    Random m_random;
    long m_endDay;
    bool m_varied = false;
    // Ordered by zone, then index. PickSubscriber's skew favours the front of this list.
    std::vector<Subscriber> m_subscribers;
};

void Generator::WriteReference(FILE* f) const
{
    // Both dates are first days of months counted back from the end day. Price periods and group
    // dates are built from them.
    const long recent = FirstOfMonth(m_endDay, 6); // prices changed half a year ago
    const long satellite = FirstOfMonth(m_endDay, 3); // a group priced only lately

    std::fputs("SET NAMES utf8mb4;\n", f);
    std::fputs("USE `tivar`;\n", f);
    // Every table is emptied before it is filled, so the file can be loaded again over earlier
    // data.
    for (const char* t :
         {"connection", "con_close_reason", "country", "zone", "ind", "point", "channel", "cues", "cues_index"})
        std::fprintf(f, "TRUNCATE TABLE `%s`;\n", t);

    std::fputs("INSERT INTO con_close_reason (id_reas, description) VALUES\n"
               " (0,'Не определена'),(1,'Нормальное разъединение'),(2,'Разъединение вызываемым'),\n"
               " (3,'Нет ответа'),(4,'OCC - абонент занят'),(5,'DER - неисправность'),\n"
               " (6,'Номер не существует'),(7,'Нет свободных каналов');\n",
               f);

    // The home network 64 is listed first with type 0, and the countries follow with types 1 and
    // up.
    std::fputs("INSERT INTO country (country, comment, type) VALUES (64,'ТИВАР',0)", f);
    int type = 1;
    for (const CountryInfo& c : kCountries)
        std::fprintf(f, ",(%d,'%s',%d)", c.code, c.name, type++);
    std::fputs(";\n", f);

    std::fputs("INSERT INTO zone (country, zone, comment) VALUES (64,500,'Межстанционные')", f);
    for (int z = 0; z < 5; ++z)
        std::fprintf(f, ",(64,%d,'%s')", kHomeZones[z], kHomeZoneNames[z]);
    for (const ZoneInfo& z : kForeignZones)
        std::fprintf(f, ",(%d,%d,'%s')", z.country, z.zone, z.name);
    std::fputs(",(7,999,'Транзит');\n", f);

    // Local subscribers, inter-station pipes, a gateway on a state-4 point,
    // the indexes abroad.
    std::fputs("INSERT INTO ind (country, zone, ind, comment, ispipe) VALUES ", f);
    bool first = true;
    // Writes a comma before every value except the first. `first` must be reset before each new
    // INSERT.
    auto sep = [&] {
        if (!first)
            std::fputc(',', f);
        first = false;
    };
    for (const Subscriber& s : m_subscribers) {
        sep();
        // Zone and index run together in the name: 141 and 101 give "Абонент 141101".
        std::fprintf(f, "(64,%d,%d,'Абонент %d%d',0)", s.zone, s.ind, s.zone, s.ind);
    }
    for (int p = 0; p < 6; ++p) {
        sep();
        std::fprintf(f, "(64,500,%d,'%s',1)", 101 + p, kPipeNames[p]);
    }
    sep();
    // The gateway's index 900 is not in m_subscribers, so no generated call uses it.
    std::fputs("(64,141,900,'Шлюз',0)", f);
    for (const ZoneInfo& z : kForeignZones)
        for (int i = 101; i <= 105; ++i) {
            sep();
            std::fprintf(f, "(%d,%d,%d,'%s %d',0)", z.country, z.zone, i, z.name, i);
        }
    sep();
    std::fputs("(7,999,100,'Транзит МСК',1);\n", f);

    // Points: ac 1..5 for the subscribers (states 1 to 3), ac 9 for the
    // inter-station directions (state 4).
    std::fputs("INSERT INTO point (ac, point, state) VALUES ", f);
    first = true;
    for (int z = 0; z < 5; ++z)
        for (int p = 1; p <= kHomeZoneSizes[z]; ++p) {
            sep();
            // Every seventh point gets state 3, and every fifth point that is not a seventh gets
            // 2. Point 35 gets 3 because the seventh test comes first.
            std::fprintf(f, "(%d,%d,%d)", z + 1, p, p % 7 == 0 ? 3 : (p % 5 == 0 ? 2 : 1));
        }
    for (int p = 1; p <= 8; ++p) {
        sep();
        std::fprintf(f, "(9,%d,4)", p);
    }
    std::fputs(";\n", f);

    // The last subscriber of each zone has no channel yet (listed in the
    // statement window, not in the summary); the pipes have two channels each.
    std::fputs("INSERT INTO channel (country, zone, ind, ac, point) VALUES ", f);
    first = true;
    for (int z = 0; z < 5; ++z)
        for (int i = 0; i < kHomeZoneSizes[z] - 1; ++i) {
            sep();
            // Subscriber i of zone z sits on ac z+1, point i+1, numbered the same way as the
            // points above.
            std::fprintf(f, "(64,%d,%d,%d,%d)", kHomeZones[z], 101 + i, z + 1, i + 1);
        }
    for (int p = 0; p < 6; ++p) {
        sep();
        // Pipe p uses points p+1 and (p+2)%8+1: pipe 0 gets points 1 and 3, and pipe 5 gets 6 and
        // 8.
        std::fprintf(f, "(64,500,%d,9,%d),(64,500,%d,9,%d)", 101 + p, p + 1, 101 + p, (p + 2) % 8 + 1);
    }
    sep();
    std::fputs("(64,141,900,9,8);\n", f);

    std::fputs("INSERT INTO cues (id, description, destindex) VALUES (1,'ЦУЭС Центральный','141100'),"
               "(2,'ЦУЭС Северный','142100'),(3,'ЦУЭС Южный и Восточный','143100');\n",
               f);
    std::fputs("INSERT INTO cues_index (id_cues, ind) VALUES ", f);
    first = true;
    for (const Subscriber& s : m_subscribers) {
        // Zones 143 and 231 share centre 3, and zone 345 has no centre. Indexes above 130, such as
        // 141's 131 to 160, are left out.
        const int centre = s.zone == 141 ? 1 : s.zone == 142 ? 2 : (s.zone == 143 || s.zone == 231) ? 3 : 0;
        if (centre == 0 || s.ind > 130)
            continue;
        sep();
        // The index is stored as text with the zone first, such as '141101'.
        std::fprintf(f, "(%d,'%d%d')", centre, s.zone, s.ind);
    }
    std::fputs(";\n", f);

    std::fputs("USE `tivar_tarif`;\n", f);
    for (const char* t : {"group_tariff", "group_tariff_data", "zone", "country"})
        std::fprintf(f, "TRUNCATE TABLE `%s`;\n", t);
    for (const char* t : {"abonents", "duration", "tempDirs", "inDir", "outDir"})
        std::fprintf(f, "DROP TABLE IF EXISTS `%s`;\n", t);

    struct Group {
        const char* name;
        int xr, gb, imp;
    };
    // Prices are in hundredths: 150 is printed as '1.50'.
    const Group groups[] = {{"Местная", 50, 60, 1},    {"Межгород", 150, 180, 3}, {"СНГ", 400, 480, 6},
                            {"Европа", 900, 1000, 12}, {"Азия", 1200, 1400, 15},  {"Спутник", 2500, 3000, 30}};
    std::fputs("INSERT INTO group_tariff (id, date, tariff_xr, tariff_gb, imp_cnt, name) VALUES ", f);
    for (int g = 0; g < 6; ++g)
        std::fprintf(f, "%s(%d,'%s 09:00:00','%d.%02d','%d.%02d',%d,'%s')", g ? "," : "", g + 1,
                     FormatDay(recent).c_str(), groups[g].xr / 100, groups[g].xr % 100, groups[g].gb / 100,
                     groups[g].gb % 100, groups[g].imp, groups[g].name);
    std::fputs(";\n", f);

    const std::string recentStart = FormatDay(recent) + " 00:00:00";
    const std::string beforeRecent = FormatTime(static_cast<long long>(recent) * 86400 - 1);
    std::fputs("INSERT INTO group_tariff_data (id_tariff, tariff_xr, tariff_gb, imp_cnt, period_start, period_end) "
               "VALUES ",
               f);
    // Groups 1 to 5 each get three back-to-back periods. The first charges 80% to the end of 2019
    // and the second 90% up to one second before `recent`. The third charges the full price from
    // `recent`. Integer division applies, so 150 at 80% is 120.
    for (int g = 0; g < 5; ++g) {
        const Group& gr = groups[g];
        std::fprintf(f, "%s(%d,%d,%d,%d,'2009-01-01 00:00:00','2019-12-31 23:59:59')", g ? "," : "", g + 1,
                     gr.xr * 8 / 10, gr.gb * 8 / 10, gr.imp);
        std::fprintf(f, ",(%d,%d,%d,%d,'2020-01-01 00:00:00','%s')", g + 1, gr.xr * 9 / 10, gr.gb * 9 / 10, gr.imp,
                     beforeRecent.c_str());
        std::fprintf(f, ",(%d,%d,%d,%d,'%s','2035-12-31 23:59:59')", g + 1, gr.xr, gr.gb, gr.imp, recentStart.c_str());
    }
    // Group 6 gets a single period, which starts at `satellite`.
    std::fprintf(f, ",(6,%d,%d,%d,'%s 00:00:00','2035-12-31 23:59:59');\n", groups[5].xr, groups[5].gb, groups[5].imp,
                 FormatDay(satellite).c_str());

    // Whole zones with a NULL and with an empty index, exact indexes, a
    // transit node, and one zone (Пекин) bound to no group.
    std::fputs("INSERT INTO zone (country, zone, ind, id_tariff) VALUES\n"
               " (64,'141',NULL,1),(64,'142','',1),(64,'143',NULL,1),(64,'231',NULL,2),(64,'345','',2),\n"
               " (64,'500','101',3),(64,'500','102',3),(64,'500','103',3),(64,'500','104',3),(64,'500','105',5),"
               "(64,'500','106',5),\n"
               " (7,'495',NULL,3),(7,'812','',3),(7,'383',NULL,3),(7,'383','101',5),(7,'999','100',2),\n"
               " (375,'172',NULL,3),(380,'440','',3),(998,'712',NULL,5),\n"
               " (44,'207',NULL,4),(49,'301',NULL,4),(49,'403','',4),(90,'212',NULL,4),(81,'300',NULL,6),\n"
               " (86,'100',NULL,NULL);\n",
               f);

    // Not quite in step with the switch's list: Турция is missing, Франция
    // is extra, as the countries window will find and mend.
    std::fputs("INSERT INTO country (id, country, groups, name) VALUES (NULL,64,1,'ТИВАР')", f);
    // Country 90 is left out here, and country 33 is added after the loop.
    for (const CountryInfo& c : kCountries)
        if (c.code != 90)
            std::fprintf(f, ",(NULL,%d,%d,'%s')", c.code, c.group, c.name);
    std::fputs(",(NULL,33,4,'Франция');\n", f);
}

const Subscriber& Generator::PickSubscriber()
{
    // Skewed: a few subscribers make most of the calls, as in life.
    const double u = m_random.Unit();
    // n is 174, and the index is capped at 173, so the list's last entry is never picked. Because
    // of u*u, about 71% of draws land below index 87. With u = 0.5 the index is 43, which is
    // subscriber 141144.
    const auto n = static_cast<int>(m_subscribers.size() - 1); // skip the last: it has no channel
    return m_subscribers[static_cast<std::size_t>(std::min(n - 1, static_cast<int>(n * u * u)))];
}

Call Generator::MakeCall(long long time)
{
    Call c{};
    c.time = time;
    const double who = m_random.Unit();
    bool localCaller = true;
    // About 80% of callers are local subscribers, 12% are pipes and 8% come from foreign zones.
    if (who < 0.80) {
        const Subscriber& s = PickSubscriber();
        c.inCountry = 64;
        c.inZone = s.zone;
        c.inInd = s.ind;
    } else if (who < 0.92) {
        localCaller = false;
        c.inCountry = 64;
        c.inZone = 500;
        c.inInd = 101 + m_random.Below(6);
    } else {
        localCaller = false;
        const ZoneInfo& z = kForeignZones[m_random.Below(static_cast<int>(std::size(kForeignZones)))];
        c.inCountry = z.country;
        c.inZone = z.zone;
        c.inInd = 101 + m_random.Below(5);
    }
    // Channels are drawn from 1 to 64 independently of the points in the reference data.
    c.inChannel = 1 + m_random.Below(64);
    c.outChannel = 1 + m_random.Below(64);

    const double where = m_random.Unit();
    char digits[16];
    // Pipe and foreign callers always call a local subscriber. Local callers reach a local
    // subscriber 45% of the time, a pipe 10% and a foreign zone 45%.
    if (!localCaller || where < 0.45) {
        // Called subscribers are drawn uniformly over all 175, the last one included.
        const Subscriber& s =
            m_subscribers[static_cast<std::size_t>(m_random.Below(static_cast<int>(m_subscribers.size())))];
        c.outCountry = 64;
        c.outZone = s.zone;
        c.outInd = s.ind;
        std::snprintf(digits, sizeof digits, "%d%d", s.zone, s.ind);
    } else if (where < 0.55) {
        c.outCountry = 64;
        c.outZone = 500;
        c.outInd = 101 + m_random.Below(6);
        // A pipe is dialled as 500 followed by its index, such as 500103.
        std::snprintf(digits, sizeof digits, "500%d", c.outInd);
    } else {
        const ZoneInfo& z = kForeignZones[m_random.Below(static_cast<int>(std::size(kForeignZones)))];
        const int ind = 101 + m_random.Below(5);
        std::snprintf(digits, sizeof digits, "%d%d", z.zone, ind);
        c.outCountry = z.country;
        // About 30% of calls to country 7 are routed to transit 999/100, while the called number
        // keeps the real digits.
        if (z.country == 7 && m_random.Chance(0.3)) {
            // Routed through the transit node: the dialled digits say more.
            c.outZone = 999;
            c.outInd = 100;
        } else {
            c.outZone = z.zone;
            c.outInd = ind;
        }
    }
    c.called = digits;
    if (m_varied) {
        // A network whose subscribers dial many numbers: the dialled index
        // and the routed one vary over a thousand values each, so a month
        // holds a hundred thousand destinations and more.
        char varied[32];
        // Keeps the first three dialled characters and adds three random digits, so 141101
        // becomes, for example, 141042. The routed index is then 0 to 999.
        std::snprintf(varied, sizeof varied, "%.3s%03d", digits, m_random.Below(1000));
        c.called = varied;
        c.outInd = m_random.Below(1000);
    }

    const double kind = m_random.Unit();
    // About 18% of calls go unanswered, 6% are answered for 1 to 5 seconds, and the rest run
    // longer.
    if (kind < 0.18) {
        c.duration = 0;
        const double r = m_random.Unit();
        // Failure reasons: 40% code 4, 25% code 5, 20% code 3, 10% code 6, 5% code 7.
        c.reason = r < 0.40 ? 4 : r < 0.65 ? 5 : r < 0.85 ? 3 : (r < 0.95 ? 6 : 7);
        c.failHold = 1 + m_random.Below(30);
    } else if (kind < 0.24) {
        c.duration = 1 + m_random.Below(5);
        c.reason = 1;
    } else {
        // Roughly exponential with a 150-second mean, capped so the duration stays between 6 and
        // 3600. 1 - Unit() is never 0, so the log stays finite. A Unit of 0.5 gives 6 + 103 = 109.
        c.duration = 6 + std::min(3594, static_cast<int>(-std::log(1.0 - m_random.Unit()) * 150.0));
        c.reason = m_random.Chance(0.9) ? 1 : 2;
    }
    // Answer delay of 2 to 15 seconds.
    c.establishDelay = 2 + m_random.Below(14);
    return c;
}

void Generator::WriteCalls(FILE* f, long firstDay, long lastDay, long long count)
{
    // Relative call weights per hour that sum to 225, so hour 10 gets 20/225 of a day's calls.
    static const int hourWeight[24] = {1,  1,  1,  1,  1,  2,  4,  8, 14, 18, 20, 20,
                                       16, 18, 20, 20, 18, 14, 10, 7, 5,  3,  2,  1};
    int weightSum = 0;
    for (int w : hourWeight)
        weightSum += w;
    const long days = lastDay - firstDay + 1;
    std::vector<long long> times;
    long long written = 0;
    for (long day = firstDay; day <= lastDay; ++day) {
        // Spread the remainder over the days so the total is exact.
        const long long target = count * (day - firstDay + 1) / days - written;
        times.clear();
        for (long long i = 0; i < target; ++i) {
            int pick = m_random.Below(weightSum);
            int hour = 0;
            // Subtracts each hour's weight until the pick falls inside an hour. A pick of 5 passes
            // hours 0 to 4 and lands in hour 5.
            while (pick >= hourWeight[hour])
                pick -= hourWeight[hour++];
            times.push_back(static_cast<long long>(day) * 86400 + hour * 3600 + m_random.Below(3600));
        }
        // Sorting within each day, with days taken in order, keeps the whole file in time order.
        std::sort(times.begin(), times.end());
        for (long long t : times) {
            const Call c = MakeCall(t);
            // \N is LOAD DATA's mark for NULL, since an unanswered call has no establish time.
            std::string establish = "\\N";
            std::string disconnect;
            if (c.duration > 0) {
                establish = FormatTime(t + c.establishDelay);
                disconnect = FormatTime(t + c.establishDelay + c.duration);
            } else {
                disconnect = FormatTime(t + c.failHold);
            }
            // The field order must match kColumns.
            std::fprintf(f, "%d\t%d\t%d\t%d\t%s\t%s\t%d\t%d\t%d\t%d\t%s\t%s\t%d\t%d\n", c.inCountry, c.inZone, c.inInd,
                         c.inChannel, FormatTime(t).c_str(), c.called.c_str(), c.outCountry, c.outZone, c.outInd,
                         c.outChannel, establish.c_str(), disconnect.c_str(), c.duration, c.reason);
        }
        written += target;
    }
}

// The column list that load.sql passes to LOAD DATA, in the order WriteCalls writes the fields.
const char* kColumns =
    "(in_country, in_zone, in_ind, in_channel, incomingCallTime, calledNumber, out_country, "
    "out_zone, out_ind, out_channel, establishconnectiontime, disconnecttime, duration, closereason)";

int Usage()
{
    std::fprintf(stderr, "usage: pricel-demogen --out DIR [--calls N] [--archive-calls N] [--seed S] "
                         "[--end YYYY-MM-DD] [--varied 1]\n");
    // Exit status 2 marks bad arguments, while 1 marks file errors.
    return 2;
}

FILE* OpenOut(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        std::perror(path.c_str());
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    std::string out;
    long long calls = 200000;
    long long archiveCalls = -1;
    std::uint64_t seed = 1;
    bool varied = false;
    // By default the end day is the current day counted from time(), in UTC.
    long endDay = static_cast<long>(std::time(nullptr) / 86400);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option, --varied included, takes a value, so an option with nothing after it is a
        // usage error.
        if (i + 1 >= argc)
            return Usage();
        const char* v = argv[++i];
        if (a == "--out") {
            out = v;
        } else if (a == "--calls") {
            // atoll gives 0 for text that is not a number, and only negative counts are rejected
            // below.
            calls = std::atoll(v);
        } else if (a == "--archive-calls") {
            archiveCalls = std::atoll(v);
        } else if (a == "--seed") {
            seed = std::strtoull(v, nullptr, 10);
        } else if (a == "--varied") {
            varied = std::atoi(v) != 0;
        } else if (a == "--end") {
            int y, m, d;
            if (std::sscanf(v, "%4d-%2d-%2d", &y, &m, &d) != 3)
                return Usage();
            // DaysFromCivil does not validate the date, so 2024-02-30 becomes the day number of
            // 2024-03-01.
            endDay = DaysFromCivil(y, m, d);
        } else {
            return Usage();
        }
    }
    if (out.empty() || calls < 0)
        return Usage();
    if (archiveCalls < 0)
        archiveCalls = std::max(2000LL, calls / 50);
    char resolved[PATH_MAX];
    // The folder must already exist. load.sql names the files by this absolute path, so the client
    // can be run from anywhere.
    if (!realpath(out.c_str(), resolved)) {
        std::perror(out.c_str());
        return 1;
    }
    out = resolved;

    // The reference file, the current calls and then the archive years 2014 and 2015 are written
    // in this order. Changing the order or any count changes every later random value.
    Generator generator(seed, endDay, varied);
    FILE* ref = OpenOut(out + "/reference.sql");
    if (!ref)
        return 1;
    generator.WriteReference(ref);
    std::fclose(ref);

    FILE* current = OpenOut(out + "/connection.tsv");
    if (!current)
        return 1;
    // The current calls run from the first day of the month thirteen months before the end day
    // through the end day itself.
    generator.WriteCalls(current, FirstOfMonth(endDay, 13), endDay, calls);
    std::fclose(current);

    FILE* load = OpenOut(out + "/load.sql");
    if (!load)
        return 1;
    std::fprintf(load, "SOURCE %s/reference.sql;\n", out.c_str());
    std::fprintf(load,
                 "LOAD DATA LOCAL INFILE '%s/connection.tsv' INTO TABLE `tivar`.`connection` "
                 "CHARACTER SET utf8mb4 %s;\n",
                 out.c_str(), kColumns);
    // Archive tables for 2009 to 2015 are all emptied, though only 2014 and 2015 get rows.
    for (int year = 2009; year <= 2015; ++year)
        std::fprintf(load, "TRUNCATE TABLE `tivar_archive`.`connection_%d`;\n", year);
    for (int year : {2014, 2015}) {
        const std::string name = out + "/archive_" + std::to_string(year) + ".tsv";
        FILE* archive = OpenOut(name);
        if (!archive)
            return 1;
        // Each year gets half of the archive total, so an odd total loses one call.
        generator.WriteCalls(archive, DaysFromCivil(year, 1, 1), DaysFromCivil(year, 12, 31), archiveCalls / 2);
        std::fclose(archive);
        std::fprintf(load,
                     "LOAD DATA LOCAL INFILE '%s' INTO TABLE `tivar_archive`.`connection_%d` "
                     "CHARACTER SET utf8mb4 %s;\n",
                     name.c_str(), year, kColumns);
    }
    std::fclose(load);
    // Prints archiveCalls / 2 * 2, the number of archive rows actually written.
    std::printf("%lld calls up to %s, %lld archived, seed %llu, in %s\n", calls, FormatDay(endDay).c_str(),
                archiveCalls / 2 * 2, static_cast<unsigned long long>(seed), out.c_str());
    return 0;
}
