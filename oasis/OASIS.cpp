/*
 * Reads an OASIS stream, plain or gzip, into a library. The magic string and START record are read
 * first and give the database unit. Load then reads top-level records, handling names, properties
 * and CELL records until END. Inside a cell, each record updates the modal variables. Each element
 * then goes through ProcessElement, which picks the layer key, expands any repetition (as arrays
 * for placements, as copies of one stored shape for geometry) and hands each copy to AddElement.
 * Cell and text reference numbers may appear before or after the names that define them. The maps
 * cellNumbers, unclaimedNumbers, unclaimedNames and textNumbers join the two, and NameLeftovers
 * names whatever is still unnamed at the end.
 */
#include "oasis/OASIS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/Error.h"
#include "foundation/Util.h"
#include "geometry/Circle.h"
#include "geometry/Path.h"
#include "oasis/OasisRecord.h"
#include "oasis/Trapezoid.h"

namespace {

// Used by AddArray to split a large array into pieces. For example, 70000 columns become pieces of
// 32767, 32767 and 2466 columns.
constexpr int kArrayLimit = 32767;  // columns or rows one stored array holds

// The string of a text number that has none (yet): not entered in the
// library's string index, so an equal string read later gets its own entry.
const std::string kNoText;

// A relative coordinate added to a 32-bit one stays in 64 bits.
int64_t Clamp62(int64_t v)
{
    // With the read value clamped to ±2^62, adding any 32-bit modal coordinate cannot overflow
    // int64_t, so the sum reaches Fit32 unwrapped.
    return std::clamp<int64_t>(v, -(int64_t(1) << 62), int64_t(1) << 62);
}

}  // namespace

// Called at the start of every cell. The value -1 marks layer, datatype, textlayer, texttype and
// the ctrapezoid type as undefined, so Key fails for an element that uses them before a record
// sets them.
void OASIS::Modal::ResetForCell()
{
    placementX = placementY = geometryX = geometryY = textX = textY = 0;
    relative = false;
    layer = datatype = textlayer = texttype = ctrapezoidType = -1;
    textByNumber = false;
    textString.clear();
    geometryW = geometryH = radius = 0;
    radiusDefined = false;
    repetition = OasisRepetition();
}

OASIS::OASIS(const std::string& path) : OasisStream(path), LibraryBuilder("OASISIN") {}

void OASIS::Fail(const std::string& message)
{
    // Every read error in this file ends the conversion through this throw, tagged "OASISIN".
    throw Error(message.c_str(), "OASISIN", 0);
}

bool OASIS::IsOasis(const std::string& file)
{
    // gzread passes a file that is not gzip through unchanged.
    gzFile in = gzopen(file.c_str(), "rb");
    // A file that cannot be opened is reported as not OASIS.
    if (!in) return false;
    // Only the start: a file with a damaged magic line is still told as
    // OASIS, and refused as such.
    constexpr int kName = 5;
    char magic[kName];
    // A file shorter than the compared prefix also counts as not OASIS.
    const bool read = gzread(in, magic, kName) == kName;
    gzclose(in);
    return read && std::memcmp(magic, kOasisMagic, kName) == 0;
}

Library* OASIS::Convert(const std::string& file, const std::string& directory, int compressedLibrary,
                        const std::function<void(double)>& onProgress, int64_t expansionLimit)
{
    // A file that is no OASIS file, or has no usable unit, leaves no
    // directory.
    OASIS in(file);
    in.ReadMagic();
    in.ReadStart();
    // The library is handed to the caller only after Load returns. If Load throws, the library
    // stays with this owning pointer.
    auto library = NewLibrary(directory, compressedLibrary, "OASISIN");
    in.onProgress = onProgress;
    in.expansionLimit = expansionLimit;
    // start.read is already set here, so Load does not read the magic and START records a second
    // time.
    in.Load(library.get());
    return library.release();
}

// --- File level

void OASIS::Load(Library* library)
{
    lib = library;
    counters = Counters();
    if (!start.read) {
        ReadMagic();
        ReadStart();
    }
    lib->databaseUnit = start.metres;
    lib->userUnit = start.userUnit;
    // For example, a unit of 1000 steps per micron gives metres = 1e-9 and 1e-9 / 1e-9 = 1
    // database unit per nanometre.
    lib->dbuPerNanometre = AccurateDouble(1e-9 / start.metres);
    Log("DB unit=%e meter\n", start.metres);
    lib->texts.reserve(128);
    lib->structures.reserve(10000);
    // Starts with 10000 slots, each -1.
    lib->structureIndex.assign(10000, -1);
    uint64_t id = ReadUInt();
    while (OasisRecord(id) != OasisRecord::End) {
        switch (OasisRecord(id)) {
            case OasisRecord::Pad:
                break;
            case OasisRecord::Property:
                ReadProperty();
                break;
            case OasisRecord::PropertyRepeat:
                ++counters.properties;
                break;
            case OasisRecord::CellByNumber:
            case OasisRecord::CellByName:
                // ReadCell returns the id of the record that ended the cell, already read from the
                // stream, so continue skips the ReadUInt at the loop's end and dispatches that id
                // directly.
                id = ReadCell(id);
                continue;
            case OasisRecord::CBlock:
                BeginCBlock();
                break;
            default:
                // The range check covers every name record from CELLNAME with implicit numbering
                // to LAYERNAME for texts. The two X-name records sit outside that range and are
                // added by hand.
                if ((id >= uint64_t(OasisRecord::CellNameImplicit) && id <= uint64_t(OasisRecord::TextLayerName)) ||
                    OasisRecord(id) == OasisRecord::XName || OasisRecord(id) == OasisRecord::XNameNumbered)
                    ReadName(id);
                else
                    Fail("Unknown Record ID");
        }
        id = ReadUInt();
    }
    ReadEnd();
    // Cells that were only referenced by number get their names here, before the empty-library
    // check.
    NameLeftovers();
    // A library directory holds at least one cell, as for GDSII.
    if (lib->cells.empty()) Fail("Empty library");
    ReportMemory();
    Report();
    Complete();
}

void OASIS::ReadMagic()
{
    char magic[kOasisMagicSize];
    if (BIO::Read(magic, kOasisMagicSize) != kOasisMagicSize || std::memcmp(magic, kOasisMagic, kOasisMagicSize) != 0)
        Fail("Invalid Magic");
}

void OASIS::ReadStart()
{
    // The START record id is 1. Any other first record ends the read.
    if (ReadUInt() != 1) Fail("Invalid Start");
    ReadString();  // version
    const double unit = ReadReal();
    // Grid steps per micron: anything but a positive finite number, or one
    // so small or large that the database unit leaves the doubles, leaves no
    // unit to convert coordinates with.
    if (!(unit > 0) || !std::isfinite(unit)) Fail("Invalid Start");
    // For example, 1000 steps per micron gives metres = 1e-9 and userUnit = 0.001.
    CheckDatabaseUnit(1e-6 / unit, "OASISIN");
    start.metres = 1e-6 / unit;
    start.userUnit = 1.0 / unit;
    // A flag of 0 places the twelve table-offset integers in START. Any other value places them in
    // END, where ReadEnd skips them.
    startOffsetFlag = ReadUInt();
    if (startOffsetFlag == 0)
        for (int k = 0; k < 12; ++k) ReadUInt();
    start.read = true;
}

void OASIS::ReadEnd()
{
    if (startOffsetFlag != 0)
        for (int k = 0; k < 12; ++k) ReadUInt();
    ReadString();  // padding
    // A nonzero validation scheme is followed by four signature bytes, which are skipped.
    if (ReadUInt() != 0)
        for (int k = 0; k < 4; ++k) ReadByte();  // the signature, not verified
}

void OASIS::ReadLayerInterval()
{
    // Interval type 0 carries no bound, types 1 to 3 carry one, and type 4 carries two. Values
    // above 4 fail.
    const uint64_t type = ReadUInt();
    if (type > 4) Fail("Error in LayerName");
    if (type >= 1) ReadUInt();
    if (type == 4) ReadUInt();
}

void OASIS::ReadName(uint64_t id)
{
    switch (OasisRecord(id)) {
        case OasisRecord::CellNameImplicit:
            // Implicit numbers count up from 0 in the order the records appear.
            DefineCellName(uint64_t(implicitCellNames++), ReadString());
            break;
        case OasisRecord::CellName: {
            // After any implicit CELLNAME, an explicit one fails. The reverse order is not
            // checked.
            if (implicitCellNames) Fail("Explicit CELLNAME after implicit");
            const std::string cellName = ReadString();
            // The record holds the string before the number, so the string is read first.
            DefineCellName(ReadUInt(), cellName);
            break;
        }
        case OasisRecord::TextStringImplicit:
            DefineTextString(uint64_t(implicitTextStrings++), ReadString());
            break;
        case OasisRecord::TextString: {
            if (implicitTextStrings) Fail("Explicit TEXTSTRING after implicit");
            const std::string text = ReadString();
            DefineTextString(ReadUInt(), text);
            break;
        }
        // Property names and strings, layer names and X-names are read only to move past them.
        // Nothing from them is kept.
        case OasisRecord::PropNameImplicit:
        case OasisRecord::PropStringImplicit:
            ReadString();
            break;
        case OasisRecord::PropName:
        case OasisRecord::PropString:
            ReadString();
            ReadUInt();
            break;
        case OasisRecord::LayerName:
        case OasisRecord::TextLayerName:
            ReadString();
            ReadLayerInterval();
            ReadLayerInterval();
            break;
        case OasisRecord::XName:
        case OasisRecord::XNameNumbered:
            ReadUInt();
            ReadString();
            if (OasisRecord(id) == OasisRecord::XNameNumbered) ReadUInt();
            break;
        default:
            Fail("Unknown Name ID");
    }
}

void OASIS::ReadProperty()
{
    // In the info byte, 0x04 means a name follows, 0x02 makes that name a reference number, and
    // 0x08 reuses the previous values. The top four bits hold the value count, where 15 means the
    // count follows as an integer.
    const uint8_t info = ReadByte();
    ++counters.properties;
    if (info & 0x04) {
        if (info & 0x02)
            ReadUInt();
        else
            ReadString();
    }
    if (info & 0x08) return;  // the values of the previous property
    uint64_t values = info >> 4;
    if (values == 15) values = uint64_t(Count(ReadUInt(), 0));
    for (uint64_t k = 0; k < values; ++k) ReadPropertyValue();
}

void OASIS::ReadPropertyValue()
{
    const uint64_t type = ReadUInt();
    // Types 0 to 7 are reals, 9 is signed, 10 to 12 are strings, and 8 and 13 to 15 are unsigned.
    // Anything above 15 fails.
    if (type <= 7)
        ReadRealOfType(type);
    else if (type == 9)
        ReadInt();
    else if (type >= 10 && type <= 12)
        ReadString();
    else if (type <= 15)
        ReadUInt();  // 8, and the reference numbers of 13 to 15
    else
        Fail("Unknown Property Value Type");
}

// --- Names and reference numbers

int OASIS::CellOfNumber(uint64_t number)
{
    // A number resolves in three ways. A number already mapped returns its cell. A number whose
    // name arrived earlier creates or finds the cell under that name. Otherwise a new unnamed cell
    // is created and recorded under the number.
    if (const auto it = cellNumbers.find(number); it != cellNumbers.end()) return it->second;
    if (const auto named = unclaimedNumbers.find(number); named != unclaimedNumbers.end())
        return CellNamed(std::string(named->second));  // a copy: claiming erases the entry
    return cellNumbers[number] = lib->CreateUnnamedCell();
}

int OASIS::CellNamed(const std::string& cellName)
{
    // Finds or creates the cell. Claim then binds any numbers that were waiting on this name.
    int id = lib->CellId(cellName);
    if (id < 0) id = lib->CreateCell(cellName.c_str());
    Claim(cellName, id);
    return id;
}

void OASIS::Claim(const std::string& cellName, int id)
{
    // Each number pending on the name is mapped to id and dropped from unclaimedNumbers. Then the
    // name's entry is erased.
    const auto it = unclaimedNames.find(cellName);
    if (it == unclaimedNames.end()) return;
    for (uint64_t number : it->second) {
        cellNumbers[number] = id;
        unclaimedNumbers.erase(number);
    }
    unclaimedNames.erase(it);
}

void OASIS::DefineCellName(uint64_t number, const std::string& cellName)
{
    // For example, CELLNAME "A" for number 3 arrives before any use: no cell has the name or the
    // number, so both are parked as unclaimed. If number 3 was already used, its unnamed cell
    // takes the name "A". If "A" and 3 already name two different cells, the read fails.
    const int byName = lib->CellId(cellName);
    // A number given a name twice fails, even when the name is the same.
    if (!namedCellNumbers.insert(number).second) Fail("Cell " + cellName + " defined twice");
    const auto it = cellNumbers.find(number);
    if (it == cellNumbers.end()) {
        if (byName >= 0) {
            cellNumbers[number] = byName;
        } else {
            // A name alone is no cell: it becomes one when a CELL record
            // defines it or a placement uses it.
            unclaimedNumbers[number] = cellName;
            unclaimedNames[cellName].push_back(number);
        }
    } else if (byName < 0) {
        lib->NameCell(it->second, cellName);
        Claim(cellName, it->second);
    } else if (byName != it->second) {
        // The number and the name were used for two cells already.
        Fail("Cell " + cellName + " defined twice");
    }
}

int OASIS::TextOfNumber(uint64_t number)
{
    // A new number gets a fresh slot at the end of lib->texts, pointing at kNoText. The slot index
    // stays fixed, so texts placed now can have their string filled in later by DefineTextString.
    const auto [it, added] = textNumbers.emplace(number, 0);
    if (added) {
        it->second = int(lib->texts.size());
        lib->texts.push_back(&kNoText);
    }
    return it->second;
}

void OASIS::DefineTextString(uint64_t number, const std::string& text)
{
    // Both the string and the number may be defined only once in the file.
    if (!definedTextStrings.insert(text).second) Fail("TEXTSTRING " + text + " defined twice");
    if (!definedTextNumbers.insert(number).second)
        Fail("TEXTSTRING number " + std::to_string(number) + " defined twice");
    const auto it = textNumbers.find(number);
    if (it == textNumbers.end()) {
        // For a number not used yet, the library's own index for the string is recorded, shared
        // with inline texts that use the same string.
        textNumbers[number] = lib->TextIndex(text);
        return;
    }
    // Texts already refer to this index: it takes the string, even when an
    // inline text entered the same string under another index.
    const int index = it->second;
    // emplace keeps an existing equal string and returns it, so the slot then points at the stored
    // key either way.
    lib->texts[size_t(index)] = &lib->textStrings.emplace(text, index).first->first;
    lib->flags |= Library::kTextsModified;
}

void OASIS::NameLeftovers()
{
    // Any cell still unnamed gets "#" followed by its number. If that name is taken, "_" is
    // appended and IncrementSuffix is applied from that position until CellId finds no cell with
    // the name.
    for (const auto& [number, id] : cellNumbers) {
        Cell* c = lib->cells[size_t(id)];
        if (c->name) continue;
        std::string cellName = "#" + std::to_string(number);
        if (lib->CellId(cellName) >= 0) {
            cellName += "_";
            const int digits = int(cellName.size());
            do IncrementSuffix(cellName, digits);
            while (lib->CellId(cellName) >= 0);
        }
        lib->NameCell(id, cellName);
        Log("Warning: cell number %llu has no CELLNAME, named %s\n", static_cast<unsigned long long>(number),
            cellName.c_str());
    }
    // Numbers used by texts but never defined keep the kNoText slot, which is only warned about
    // here.
    for (const auto& [number, index] : textNumbers)
        if (!definedTextNumbers.count(number))
            Log("Warning: text number %llu has no TEXTSTRING, empty text used\n",
                static_cast<unsigned long long>(number));
}

// --- Cell level

uint64_t OASIS::ReadCell(uint64_t id)
{
    // Progress is reported as the fraction of the file read when each cell starts. A file of
    // unknown size reports none.
    if (Size() > 0) Progress(double(FileOffset()) / double(Size()));
    if (OasisRecord(id) == OasisRecord::CellByNumber) {
        BeginDefinition(CellOfNumber(ReadUInt()));
    } else {
        BeginDefinition(CellNamed(ReadString()));
    }
    // Modal state does not carry over from the previous cell.
    modal.ResetForCell();
    for (;;) {
        const uint64_t record = ReadUInt();
        switch (OasisRecord(record)) {
            case OasisRecord::Pad:
                break;
            case OasisRecord::PropertyRepeat:
                ++counters.properties;
                break;
            case OasisRecord::XYAbsolute:
            case OasisRecord::XYRelative:
                // The mode stays in effect until the next XYABSOLUTE or XYRELATIVE record, or
                // until ResetForCell.
                modal.relative = OasisRecord(record) == OasisRecord::XYRelative;
                break;
            case OasisRecord::Placement:
            case OasisRecord::PlacementTransformed:
                ReadPlacement(OasisRecord(record) == OasisRecord::PlacementTransformed);
                break;
            case OasisRecord::Text:
                ReadText();
                break;
            case OasisRecord::Rectangle:
                ReadRectangle();
                break;
            case OasisRecord::Polygon:
                ReadPolygon();
                break;
            case OasisRecord::Path:
                ReadPath();
                break;
            case OasisRecord::Trapezoid:
            case OasisRecord::TrapezoidA:
            case OasisRecord::TrapezoidB:
                ReadTrapezoid(record);
                break;
            case OasisRecord::CTrapezoid:
                ReadCTrapezoid();
                break;
            case OasisRecord::Circle:
                ReadCircle();
                break;
            case OasisRecord::Property:
                ReadProperty();
                break;
            case OasisRecord::XElement:
                ReadUInt();
                ReadString();
                break;
            case OasisRecord::XGeometry:
                ReadXGeometry();
                break;
            case OasisRecord::CBlock:
                BeginCBlock();
                break;
            default:
                // Any record not listed here ends the cell. The cell is written, and the id goes
                // back to Load, which dispatches it.
                WriteCell();
                return record;
        }
    }
}

void OASIS::ReadCoordinate(int32_t& value)
{
    const int64_t v = ReadInt();
    // In relative mode the value is added to the previous modal coordinate. For example, modal x
    // 100 with a read value of -30 gives 70.
    value = Fit32(modal.relative ? value + Clamp62(v) : v);
}

bool OASIS::ReadRepetitionIf(bool present)
{
    // Returns whether a repetition was read. Without one, modal.repetition keeps its last value
    // but ProcessElement does not expand it.
    if (present) ReadRepetition(modal.repetition);
    return present;
}

bool OASIS::ReadGeometryTail(uint8_t info)
{
    // Shared by every geometry record. Bit 0x10 means x follows, 0x08 means y follows, and 0x04
    // means a repetition follows.
    if (info & 0x10) ReadCoordinate(modal.geometryX);
    if (info & 0x08) ReadCoordinate(modal.geometryY);
    return ReadRepetitionIf(info & 0x04);
}

// Numbers beyond 32 bits are out of range all the same.
int64_t OASIS::ReadNumber()
{
    // Large values are clamped to INT32_MAX. For example, 2^40 becomes INT32_MAX, which Key then
    // rejects as out of range.
    return int64_t(std::min<uint64_t>(ReadUInt(), INT32_MAX));
}

void OASIS::ReadLayers(uint8_t info)
{
    // Bit 0x01 means a layer follows, 0x02 means a datatype follows.
    if (info & 0x01) modal.layer = ReadNumber();
    if (info & 0x02) modal.datatype = ReadNumber();
}

void OASIS::ReadPlacement(bool extended)
{
    const uint8_t info = ReadByte();
    // Bit 0x80 means a cell reference follows, and 0x40 makes it a reference number rather than a
    // name. Without 0x80, the cell of the previous placement is used.
    if (info & 0x80) {
        modal.cellDefined = true;
        modal.cellByNumber = (info & 0x40) != 0;
        if (modal.cellByNumber)
            modal.cellNumber = ReadUInt();
        else
            modal.cellName = ReadString();
    } else if (!modal.cellDefined) {
        Fail("Modal variable placement-cell undefined");
    }
    // Magnification and angle are not modal: each placement starts from 1 and 0.
    magnification = 1.0;
    angle = 0.0;
    if (extended) {
        if (info & 0x04) {
            magnification = ReadReal();
            // A value within kMagTolerance of 1 is made exactly 1, so AddSRef does not count it as
            // magnified.
            if (std::fabs(magnification - 1.0) <= kMagTolerance) magnification = 1.0;
        }
        if (info & 0x02) angle = ReadReal();
    } else {
        // Bits 1 and 2 give quarter turns. For example, info 0x04 gives (0x04 >> 1) & 3 = 2, which
        // is 180 degrees.
        angle = 90.0 * ((info >> 1) & 3);
    }
    flip = (info & 0x01) != 0;
    if (info & 0x20) ReadCoordinate(modal.placementX);
    if (info & 0x10) ReadCoordinate(modal.placementY);
    const int degrees = Degrees(angle);
    // Angles more than 1 degree off a right angle are warned about. For example, 91 gives 1 and
    // passes, while 92 or 45 warn. Placement still rounds to the nearest quarter.
    if (degrees % 90 >= 2) {
        const std::string child = modal.cellByNumber ? "#" + std::to_string(modal.cellNumber) : modal.cellName;
        warnings.Warn(kArbitraryReference,
                      "Warning: Arbitrary angle %d changed to manhattan angle\n  cell %s under cell %s at (%d, %d)nm\n",
                      degrees, child.c_str(), CellLabel().c_str(), Nm(modal.placementX), Nm(modal.placementY));
    }
    ProcessElement(kPlacement, ReadRepetitionIf(info & 0x08));
}

void OASIS::ReadText()
{
    const uint8_t info = ReadByte();
    // Bit 0x40 means the text string follows, and 0x20 makes it a reference number.
    if (info & 0x40) {
        modal.textByNumber = (info & 0x20) != 0;
        if (modal.textByNumber)
            modal.textNumber = ReadUInt();
        else
            modal.textString = ReadString();
    }
    if (info & 0x01) modal.textlayer = ReadNumber();
    if (info & 0x02) modal.texttype = ReadNumber();
    if (info & 0x10) ReadCoordinate(modal.textX);
    if (info & 0x08) ReadCoordinate(modal.textY);
    ProcessElement(kText, ReadRepetitionIf(info & 0x04));
}

void OASIS::ReadRectangle()
{
    const uint8_t info = ReadByte();
    ReadLayers(info);
    if (info & 0x40) modal.geometryW = ReadUInt32();
    if (info & 0x20) modal.geometryH = ReadUInt32();
    // The square bit sets the height to the width, overriding any height read just above.
    if (info & 0x80) modal.geometryH = modal.geometryW;  // a square
    ProcessElement(kRectangle, ReadGeometryTail(info));
}

void OASIS::ReadPolygon()
{
    const uint8_t info = ReadByte();
    ReadLayers(info);
    if (info & 0x20) {
        ReadPointList(modal.polygonPoints, true);
        modal.polygonDefined = true;
    } else if (!modal.polygonDefined) {
        Fail("Modal variable polygon-point-list undefined");
    }
    ProcessElement(kPolygon, ReadGeometryTail(info));
}

void OASIS::ReadPath()
{
    const uint8_t info = ReadByte();
    ReadLayers(info);
    if (info & 0x40) modal.halfWidth = ReadUInt32();
    if (info & 0x80) {
        // The low two bits of the scheme give the end style, and the next two give the start
        // style. For example, scheme 9 gives a half-width start and a flush end.
        const uint64_t scheme = ReadUInt();
        // Each end's modal extension is the value the end last had, whatever
        // its scheme: scheme 0 reuses that value.
        auto end = [this](uint64_t bits, EndStyle& style, int32_t& value) {
            switch (bits & 3) {
                case 0:
                    style = kExplicitEnd;
                    break;
                case 1:
                    style = kFlushEnd;
                    value = 0;
                    break;
                case 2:
                    style = kHalfWidthEnd;
                    // The half width used is the one current when the scheme is read, which
                    // already includes any value read at the 0x40 bit.
                    value = modal.halfWidth;
                    break;
                default:
                    style = kExplicitEnd;
                    value = ReadInt32();
            }
        };
        end(scheme >> 2, modal.startStyle, modal.startExtension);
        end(scheme, modal.endStyle, modal.endExtension);
    }
    if (info & 0x20) {
        ReadPointList(modal.pathPoints, false);
        modal.pathDefined = true;
    } else if (!modal.pathDefined) {
        Fail("Modal variable path-point-list undefined");
    }
    ProcessElement(kPath, ReadGeometryTail(info));
}

void OASIS::ReadTrapezoid(uint64_t id)
{
    const uint8_t info = ReadByte();
    ReadLayers(info);
    if (info & 0x40) modal.geometryW = ReadUInt32();
    if (info & 0x20) modal.geometryH = ReadUInt32();
    // TRAPEZOID records carry both deltas, the A form only delta-a and the B form only delta-b. A
    // missing delta is 0.
    deltaA = OasisRecord(id) == OasisRecord::TrapezoidB ? 0 : ReadInt32();
    deltaB = OasisRecord(id) == OasisRecord::TrapezoidA ? 0 : ReadInt32();
    // Bit 0x80 selects the vertical orientation.
    vertical = (info & 0x80) != 0;
    ProcessElement(kTrapezoid, ReadGeometryTail(info));
}

void OASIS::ReadCTrapezoid()
{
    const uint8_t info = ReadByte();
    ReadLayers(info);
    // Bit 0x80 means a ctrapezoid type follows.
    if (info & 0x80) modal.ctrapezoidType = ReadNumber();
    if (info & 0x40) modal.geometryW = ReadUInt32();
    if (info & 0x20) modal.geometryH = ReadUInt32();
    Trapezoid t;
    // When the type is unknown to FromCType, the modal dimensions stay as read.
    if (t.FromCType(modal.ctrapezoidType, modal.geometryW, modal.geometryH)) {
        // A dimension the type implies becomes the modal one, for the
        // records that follow too.
        modal.geometryW = Fit32(t.w);
        modal.geometryH = Fit32(t.h);
    }
    ProcessElement(kCTrapezoid, ReadGeometryTail(info));
}

void OASIS::ReadCircle()
{
    const uint8_t info = ReadByte();
    ReadLayers(info);
    if (info & 0x20) {
        modal.radius = ReadUInt32();
        modal.radiusDefined = true;
    }
    ProcessElement(kCircle, ReadGeometryTail(info));
}

void OASIS::ReadXGeometry()
{
    const uint8_t info = ReadByte();
    // The geometry itself is skipped, but its tail still updates modal x, y and the repetition.
    ReadUInt();  // attribute
    ReadLayers(info);
    ReadString();
    ReadGeometryTail(info);
}

// --- Elements into the library

int OASIS::Key(bool text)
{
    const int64_t layer = text ? modal.textlayer : modal.layer;
    const int64_t datatype = text ? modal.texttype : modal.datatype;
    // A negative value is the -1 that ResetForCell set, so the element has no layer or type at
    // all.
    if (layer < 0) Fail(text ? "Modal variable textlayer undefined" : "Modal variable layer undefined");
    if (datatype < 0) Fail(text ? "Modal variable texttype undefined" : "Modal variable datatype undefined");
    // Layers from kLayerLimit up, or datatypes above 255, give -1, and the element is skipped with
    // a warning.
    if (layer < kLayerLimit && datatype <= 255) return LayerKey(int(layer), int(datatype));
    const int32_t x = text ? modal.textX : modal.geometryX, y = text ? modal.textY : modal.geometryY;
    warnings.Warn(kOutOfRange, "Warning: layer (%d %d) out of range at (%d, %d)nm & cell %s, skip\n", int(layer),
                  int(datatype), Nm(x), Nm(y), CellLabel().c_str());
    return -1;
}

void OASIS::ProcessElement(ElementType type, bool repeated)
{
    if (type != kPlacement) {
        // The key is kept in a member, where the Add methods read it.
        key = Key(type == kText);
        if (key < 0) return;
    }
    ShapeTable::Placed placed;
    if (!repeated) {
        AddElement(type, Point{0, 0}, placed);
        return;
    }
    // Placements whose repetition lines up with the axes become stored arrays. Any other
    // repetition falls through to element-by-element expansion.
    if (type == kPlacement && AddArray()) return;
    const OasisRepetition& r = modal.repetition;
    const int64_t elements = r.Count();
    // Only lattice repetitions count toward expansionLimit, and the running total in expanded is
    // not reset here, so it grows across elements.
    if (r.IsLattice()) {
        expanded += elements;
        if (expanded > expansionLimit)
            Fail("Repetitions expand beyond " + std::to_string(expansionLimit) + " elements");
    }
    const Point first = r.Offset(0);
    // If the first copy stores nothing, for example a rectangle with zero width, no other copy is
    // added either.
    if (!AddElement(type, first, placed)) return;
    if (placed.key < 0) {
        // Without a stored shape to share, each copy is converted on its own: placements, texts,
        // and shapes the table did not hand back.
        for (int64_t k = 1; k < elements; ++k) AddElement(type, r.Offset(k), placed);
        return;
    }
    // One stored shape carries every copy as a location.
    const Rect& box = placed.box;
    for (int64_t k = 1; k < elements; ++k) {
        const Point p = r.Offset(k);
        // Each copy is placed relative to the first. For example, a first offset of (0, 0) and a
        // copy at (100, 0) move the stored position and box by +100 in x.
        const int64_t dx = int64_t(p.x) - first.x, dy = int64_t(p.y) - first.y;
        AddCopy(placed, Fit32(placed.x + dx), Fit32(placed.y + dy),
                Rect{Fit32(box.x0 + dx), Fit32(box.y0 + dy), Fit32(box.x1 + dx), Fit32(box.y1 + dy)});
    }
    // The Add methods already counted the first element, so only the copies are added here. The
    // default case covers both trapezoid kinds.
    const int added = int(elements - 1);
    switch (type) {
        case kRectangle:
            counters.boxes += added;
            break;
        case kPolygon:
            counters.polygons += added;
            break;
        case kPath:
            counters.paths += added;
            break;
        case kCircle:
            counters.circles += added;
            break;
        default:
            counters.trapezoids += added;
            break;
    }
}

bool OASIS::AddElement(ElementType type, Point offset, ShapeTable::Placed& placed)
{
    // Cleared so nothing from the previous element carries over into this one.
    placed = ShapeTable::Placed();
    switch (type) {
        case kPlacement:
            AddSRef(offset);
            return true;
        case kText:
            AddText(offset);
            return true;
        case kRectangle:
            return AddRectangle(offset, placed);
        case kPolygon:
            return AddPolygon(offset, placed);
        case kPath:
            return AddPath(offset, placed);
        case kTrapezoid:
        case kCTrapezoid:
            AddTrapezoid(type, offset, placed);
            return true;
        case kCircle:
            AddCircle(offset, placed);
            return true;
    }
    return true;
}

int OASIS::Degrees(double angle)
{
    // fmod keeps the sign, and the modulo steps below bring the result into 0 to 359. For example,
    // -90 gives 270, and 359.6 rounds to 360, which gives 0. A non-finite angle counts as 0.
    const double rounded = std::isfinite(angle) ? std::round(std::fmod(angle, 360.0)) : 0.0;
    return ((int(rounded) % 360) + 360) % 360;
}

Trans OASIS::Placement(Point offset) const
{
    Trans t;
    t.x = Fit32(int64_t(modal.placementX) + offset.x);
    t.y = Fit32(int64_t(modal.placementY) + offset.y);
    t.mag = float(magnification);
    const int degrees = Degrees(angle);
    // Angles from 316 to 45 map to quarter 0, 46 to 135 to quarter 1, and 136 to 225 to quarter 2.
    // The rest map to quarter 3. For example, 100 degrees gives quarter 1.
    const int quarter = degrees <= 45 || degrees >= 316 ? 0 : degrees <= 135 ? 1 : degrees <= 225 ? 2 : 3;
    static constexpr uint8_t kFlipped[4] = {kMR180, kMR270, kMR0, kMR90};
    // A flipped placement takes its orientation code from kFlipped rather than from the plain
    // quarter index.
    t.orient = flip ? kFlipped[quarter] : uint8_t(quarter);
    return t;
}

int OASIS::PlacedCell()
{
    if (modal.cellByNumber) return CellOfNumber(modal.cellNumber);
    // A name with reference numbers still waiting on it goes through CellNamed, so those numbers
    // get bound. Other names go through ReferencedCell.
    return unclaimedNames.count(modal.cellName) ? CellNamed(modal.cellName) : ReferencedCell(modal.cellName);
}

void OASIS::AddSRef(Point offset)
{
    Place(PlacedCell(), Placement(offset));
    ++counters.srefs;
    if (magnification != 1.0) ++built.magnified;
}

bool OASIS::AddArray()
{
    const OasisRepetition& r = modal.repetition;
    int64_t nx = 1, ny = 1;
    int32_t sx = 0, sy = 0;
    // Repetition types 1 to 3 always form a grid: n counts along x with the x step of nStep, and m
    // counts along y with the y step of mStep. Types 8 and 9 qualify only when their two vectors
    // are axis-parallel.
    if (r.type == 1 || r.type == 2 || r.type == 3) {
        nx = r.n;
        ny = r.m;
        sx = r.nStep.x;
        sy = r.mStep.y;
    } else if ((r.type == 8 || r.type == 9) && r.nStep.y == 0 && r.mStep.x == 0) {
        // A lattice along the axes is a matrix, row or column written
        // with displacement vectors.
        nx = r.n;
        ny = r.m;
        sx = r.nStep.x;
        sy = r.mStep.y;
    } else if ((r.type == 8 || r.type == 9) && r.nStep.x == 0 && r.mStep.y == 0) {
        // Here the n vector runs along y, so the roles of n and m swap.
        nx = r.m;
        ny = r.n;
        sx = r.mStep.x;
        sy = r.nStep.y;
    } else {
        return false;
    }
    const Trans base = Placement(Point{0, 0});
    const int child = PlacedCell();
    const bool odd = (base.orient & 1) != 0;
    // Columns run along x for even orientation codes, along y for odd ones.
    const int64_t columns = odd ? ny : nx, rows = odd ? nx : ny;
    const int64_t columnStepX = odd ? 0 : sx, columnStepY = odd ? sy : 0;
    const int64_t rowStepX = odd ? sx : 0, rowStepY = odd ? 0 : sy;
    // The 16-bit counts of a stored array hold at most kArrayLimit: larger
    // ones become several arrays side by side.
    for (int64_t c0 = 0; c0 < columns; c0 += kArrayLimit) {
        for (int64_t r0 = 0; r0 < rows; r0 += kArrayLimit) {
            Trans t = base;
            t.x = Fit32(base.x + c0 * columnStepX + r0 * rowStepX);
            t.y = Fit32(base.y + c0 * columnStepY + r0 * rowStepY);
            const int c = int(std::min<int64_t>(kArrayLimit, columns - c0));
            const int n = int(std::min<int64_t>(kArrayLimit, rows - r0));
            // Place reports whether it stored an array. When it did not, the placement is counted
            // as a single reference instead.
            ++(Place(child, t, c, n, sx, sy) ? counters.arefs : counters.srefs);
            if (magnification != 1.0) ++built.magnified;
        }
    }
    return true;
}

void OASIS::AddText(Point offset)
{
    const int32_t x = Fit32(int64_t(modal.textX) + offset.x), y = Fit32(int64_t(modal.textY) + offset.y);
    // A text by number uses the slot TextOfNumber reserves. A string is indexed directly.
    const int index = modal.textByNumber ? TextOfNumber(modal.textNumber) : lib->TextIndex(modal.textString);
    cell->AddText(x, y, key, index);
    ++counters.texts;
}

ShapeTable::Placed OASIS::StoreShape(const char* what, const Point& first)
{
    ShapeTable::Placed placed;
    // AddShape reports the angle class. Free angles are warned about, and 45-degree shapes are
    // only counted.
    const AngleClass angleClass = AddShape(ring, key, &placed);
    if (angleClass == kFreeAngle)
        warnings.Warn(kArbitraryAngle, "  Arbitrary angle%s at (%d, %d)nm on layer (%d %d) & cell %s\n", what,
                      Nm(first.x), Nm(first.y), LayerOf(key), DatatypeOf(key), CellLabel().c_str());
    else if (angleClass == kDiagonal)
        ++counters.diagonal;
    return placed;
}

void OASIS::PointLine(const char* what, const Point& first)
{
    // Every skipped degenerate shape is counted and warned about under the same key.
    ++counters.problems;
    warnings.Warn(kPointLine, "Warning: point/line %s at (%d, %d)nm on layer (%d %d) & cell %s, skip\n", what,
                  Nm(first.x), Nm(first.y), LayerOf(key), DatatypeOf(key), CellLabel().c_str());
}

bool OASIS::AddRectangle(Point offset, ShapeTable::Placed& placed)
{
    const int64_t x0 = int64_t(modal.geometryX) + offset.x, y0 = int64_t(modal.geometryY) + offset.y;
    // A rectangle without area has nothing to store.
    if (modal.geometryW == 0 || modal.geometryH == 0) return false;
    const int32_t l = Fit32(x0), b = Fit32(y0), r = Fit32(x0 + modal.geometryW), t = Fit32(y0 + modal.geometryH);
    AddBox(Rect{l, b, r, t}, key, &placed);
    ++counters.boxes;
    return true;
}

bool OASIS::AddPolygon(Point offset, ShapeTable::Placed& placed)
{
    const int64_t x = int64_t(modal.geometryX) + offset.x, y = int64_t(modal.geometryY) + offset.y;
    std::vector<Point> points;
    points.reserve(modal.polygonPoints.size());
    // Each stored point is moved by the geometry origin plus the repetition offset.
    for (const Point& p : modal.polygonPoints) points.push_back({Fit32(x + p.x), Fit32(y + p.y)});
    if (points.size() >= 3) {
        ring.AddRing(points);
        ring.polygons = 1;
        // Compress drops repeated and collinear vertices, so a degenerate outline can end with a
        // count of 0.
        ring.Compress(0);
    }
    if (ring.count == 0) {
        ring.Clear();
        PointLine("polygon", points.front());
        return false;
    }
    placed = StoreShape("", points.front());
    ++counters.polygons;
    return true;
}

bool OASIS::AddPath(Point offset, ShapeTable::Placed& placed)
{
    if (modal.pathPoints.size() < 2) Fail("Too few points in Path.");
    const int64_t x = int64_t(modal.geometryX) + offset.x, y = int64_t(modal.geometryY) + offset.y;
    Path path;
    path.points.reserve(modal.pathPoints.size());
    for (const Point& p : modal.pathPoints) path.points.push_back({Fit32(x + p.x), Fit32(y + p.y)});
    // OASIS stores the half width, so the path width is twice the modal value.
    path.width = Fit32(2 * int64_t(modal.halfWidth));
    auto extension = [this](EndStyle style, int32_t value) {
        return style == kFlushEnd ? 0 : style == kHalfWidthEnd ? modal.halfWidth : value;
    };
    // Only two flush ends or two half-width ends keep a standard type. Any mix resolves each end's
    // extension on its own.
    if (modal.startStyle == kFlushEnd && modal.endStyle == kFlushEnd) {
        path.type = Path::kFlush;
    } else if (modal.startStyle == kHalfWidthEnd && modal.endStyle == kHalfWidthEnd) {
        path.type = Path::kHalfWidth;
    } else {
        path.type = Path::kCustom;
        path.beginExtension = extension(modal.startStyle, modal.startExtension);
        path.endExtension = extension(modal.endStyle, modal.endExtension);
    }
    // Compress runs only when Convert produced a ring.
    if (path.Convert(ring)) ring.Compress(0);
    if (ring.count == 0) {
        ring.Clear();
        PointLine("path", path.points.front());
        return false;
    }
    // Problems are located at the ring's head, because the converted outline no longer starts at
    // the first path point.
    placed = StoreShape(" path", Point{ring.head->x, ring.head->y});
    ++counters.paths;
    return true;
}

void OASIS::AddTrapezoid(ElementType type, Point offset, ShapeTable::Placed& placed)
{
    const int64_t x = int64_t(modal.geometryX) + offset.x, y = int64_t(modal.geometryY) + offset.y;
    const bool compressed = type == kCTrapezoid;
    const char* what = compressed ? "ctrapezoid" : "trapezoid";
    Trapezoid t{vertical, modal.geometryW, modal.geometryH, deltaA, deltaB};
    // For a ctrapezoid, FromCType overwrites t with the shape its type defines.
    if (compressed && !t.FromCType(modal.ctrapezoidType, modal.geometryW, modal.geometryH)) {
        // No shape is defined for the type: nothing to place.
        PointLine(what, Point{Fit32(x), Fit32(y)});
        return;
    }
    std::vector<Point> points;
    for (const auto& p : t.Vertices()) points.push_back({Fit32(x + p[0]), Fit32(y + p[1])});
    ring.AddRing(points);
    ring.polygons = 1;
    ring.Compress(0);
    if (ring.count == 0) {
        ring.Clear();
        PointLine(what, points.front());
        return;
    }
    placed = StoreShape(compressed ? " ctrapezoid" : " trapezoid", points.front());
    ++counters.trapezoids;
}

void OASIS::AddCircle(Point offset, ShapeTable::Placed& placed)
{
    if (!modal.radiusDefined) Fail("Circle radius not provided");
    const int64_t x = int64_t(modal.geometryX) + offset.x, y = int64_t(modal.geometryY) + offset.y;
    if (modal.radius == 0) {
        // A circle of radius 0 is legal but covers nothing.
        PointLine("circle", Point{Fit32(x), Fit32(y)});
        return;
    }
    // The whole circle must lie in the coordinate range.
    Fit32(x - modal.radius);
    Fit32(x + modal.radius);
    Fit32(y - modal.radius);
    Fit32(y + modal.radius);
    // The circle is approximated with 32 vertices.
    Circle circle(Point{int32_t(x), int32_t(y)}, modal.radius, 32);
    circle.Construct();
    ring.ConvertFrom(circle, 0, 0);
    // Small radii round several of the 32 vertices onto one point.
    ring.Compress(0);
    if (ring.count == 0) {
        ring.Clear();
        PointLine("circle", Point{int32_t(x), int32_t(y)});
        return;
    }
    // Unlike StoreShape, this call neither warns about nor counts the circle's angle class.
    AddShape(ring, key, &placed);
    ++counters.circles;
}

void OASIS::Report()
{
    ReportCells();
    // The counters include the repeated copies ProcessElement added.
    Log("  %d texts, %d circle, %d properties\n", counters.texts, counters.circles, counters.properties);
    Log("  %d polygon, %d path, %d box, %d trapezoid, %d 45, %d arbitrary angles\n", counters.polygons, counters.paths,
        counters.boxes, counters.trapezoids, counters.diagonal, warnings.Count(kArbitraryAngle));
    ReportRepairs();
    ReportReferences(counters.srefs, counters.arefs);
}
