#pragma once
// P- and S-wave travel times from the JMA2001 travel-time table (data/tjma2001.csv:
// "p_seconds,s_seconds,depth_km,distance_km" per line on a full depth x distance grid).
// Values between grid points are interpolated bilinearly. A loaded table is immutable and
// may be read from any thread.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

struct TTravelTimes {
    double P = 0; // seconds from origin to the P wave's arrival
    double S = 0; // seconds from origin to the S wave's arrival
};

class TTravelTimeTable {
public:
    // Reads the CSV; none (with the reason in *error) when the file is missing or is not a
    // complete grid.
    static std::optional<TTravelTimeTable> Load(const QString& path, QString* error = nullptr);
    static std::optional<TTravelTimeTable> Parse(const QByteArray& csv, QString* error = nullptr);

    // Travel times for a focal depth and an epicentral distance (km); none outside the table
    // (negative values, depth beyond the deepest row or distance beyond the farthest column).
    std::optional<TTravelTimes> Times(double depthKm, double distanceKm) const;

    double MaxDepth() const { return m_depths.back(); }
    double MaxDistance() const { return m_distances.back(); }

private:
    TTravelTimeTable() = default;
    const TTravelTimes& At(size_t depthIndex, size_t distanceIndex) const
    {
        return m_times[depthIndex * m_distances.size() + distanceIndex];
    }

    std::vector<double> m_depths;    // ascending
    std::vector<double> m_distances; // ascending
    std::vector<TTravelTimes> m_times; // depth-major
};

// The shipped table (ShippedDataPath("tjma2001.csv")), loaded once on first use; none when
// it cannot be read.
std::shared_ptr<const TTravelTimeTable> ShippedTravelTimeTable();
