#pragma once
// Epicentre names: the position-to-epicentre converter (mesh of 0.05-degree cells over
// 120-155 E, 20-50 N plus the two code tables) and the shared epicentre list that the
// epicentre-name sources search by name.

#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// The mesh grid: 600 rows (latitude 20.0 + 0.05 r) x 700 columns (longitude 120.0 + 0.05 c),
// 4 bytes per cell (u16 LE disaster-prevention code, u16 LE catalog code), no header.
// A file shorter than the grid is not used.
inline constexpr int kMeshRows = 600;
inline constexpr int kMeshCols = 700;
inline constexpr int kMeshCellBytes = 4;
inline constexpr qsizetype kMeshBytes = qsizetype(kMeshRows) * kMeshCols * kMeshCellBytes;

// Reads "code,name" lines (blank lines skipped). A line whose code is not an integer stops
// the reading with an error logged under `location`; the lines read so far stay.
std::vector<TECRec> ReadECTable(const QString& path, const QString& location);

// Read-only after construction, so one instance may be used from any thread.
class TCnvPosToEpicenter {
public:
    TCnvPosToEpicenter(const QString& ecList1File, const QString& ecList2File, const QString& epicenterDataFile);

    // Name of the disaster-prevention region at (lon, lat); empty outside the mesh, for
    // ectCatalog, or when the cell's code names no region. `code` gets the cell's code
    // whenever the cell could be read, and is left alone otherwise.
    QString GetEpicenter(Currency lon, Currency lat, int& code, TECNType ecnType) const;

    const std::vector<TECRec>& ECList1() const { return m_ecList1; } // catalog
    const std::vector<TECRec>& ECList2() const { return m_ecList2; } // disaster prevention
    bool HasMesh() const { return !m_mem.isEmpty(); }

private:
    void PrepareEpicenterList(const QString& ecList1File, const QString& ecList2File);
    void PrepareEpicenterData(const QString& epicenterDataFile);

    QByteArray m_mem; // the whole mesh file; empty when it could not be read
    std::vector<TECRec> m_ecList1;
    std::vector<TECRec> m_ecList2;
};

// The process-wide converter (none unless the display created one).
std::shared_ptr<const TCnvPosToEpicenter> CnvPosToEpicenter();
void SetCnvPosToEpicenter(std::shared_ptr<const TCnvPosToEpicenter> converter);
// Creates the converter from the shipped tables and mesh and publishes it; with `list` on,
// builds the shared epicentre list too (MakeEpiCenterList). The main display does this at
// its creation.
void PrepareShippedEpicenterNames(bool list = true);

using TEpiCenterList = std::vector<TEpiCenterRec>;

// Builds the shared epicentre list from the disaster-prevention table (by default the
// shipped "EpiCenter2.dat") and publishes it whole: a reader holding the previous list
// keeps it intact. Errors are logged as "MakeEpiCenterList".
void MakeEpiCenterList(const QString& path = QString());
std::shared_ptr<const TEpiCenterList> EpiCenterList();
