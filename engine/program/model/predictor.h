#pragma once
// Predicting the fields of a program that hold addresses: each field of the
// original gets the value it would have in the new file if what it refers to
// had moved as the alignment says. Where the prediction is right, the
// original's bytes then equal the new file's, which a copy takes for free.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/program/model/alignment.h"
#include "engine/program/model/model_tables.h"
#include "engine/program/program_image.h"

namespace RorEdar::program {

// The original's fields that the model predicts: its code references and the
// address fields of its structures, in order of offset, none overlapping.
// Code is decoded on the engine's threads; progress is told of each piece
// from the calling thread, and may throw to stop.
std::vector<AddressField> ModelledFields(const ProgramImage& image, const std::uint8_t* data, std::size_t size,
                                         const std::function<void()>& progress = {});

// Which 16-byte granules of the original are all zero, from its bytes as they
// are (they may change once it is made): made once, for every predictor.
class CZeroGranules {
public:
    CZeroGranules(const std::uint8_t* data, std::size_t size);
    // The granule holding offset and those on either side are zero: where the
    // loader fills slots, any copy of zeros matches and says nothing of where
    // the byte went.
    bool Blank(std::uint64_t offset) const;

private:
    std::vector<std::uint64_t> m_bits;
};

class CPredictor {
public:
    CPredictor(const ProgramImage& original, const CZeroGranules& zeros, const CAlignment& alignment,
               const ModelTables& tables);

    struct Prediction {
        std::uint64_t value = 0;      // in the new file
        std::uint64_t newOffset = 0;  // of the field in the new file
        std::uint64_t key = 0;        // of the way the target was mapped
        std::uint64_t target = 0;     // in the original
    };
    // The corrections a prediction takes, in the order they apply.
    enum class Corrections { None, ByKey, All };

    // The value the field is predicted to hold in the new file, and where it
    // lies there; false when the field cannot be predicted (what it refers to
    // or where it went is not known, or the value does not fit).
    bool Predict(const AddressField& field, const std::uint8_t* original, Prediction& prediction,
                 Corrections corrections = Corrections::All) const;
    // Predict in two steps, for a writer that tries several corrections on
    // one mapping: the prediction before any correction (false where none
    // can be made), then the corrections added (false where it does not fit).
    bool Uncorrected(const AddressField& field, const std::uint8_t* original, Prediction& prediction) const;
    bool Correct(const AddressField& field, Prediction& prediction, Corrections corrections) const;

private:
    struct Range {
        std::uint64_t start;
        std::uint64_t size;
        std::uint64_t other;  // the address of start, or its file offset
        std::size_t index;    // of the section in the original's table
    };
    bool MapAddress(std::uint64_t address, std::uint64_t& mapped, std::uint64_t& key) const;
    bool NewAddressOf(std::uint64_t newOffset, std::uint64_t& address) const;
    static const Range* Find(const std::vector<Range>& ranges, std::uint64_t value);

    const CZeroGranules& m_zeros;
    const CAlignment& m_alignment;
    const ModelTables& m_tables;
    std::vector<Range> m_byAddress;      // the original's sections in memory
    std::vector<Range> m_byOffset;       // those with bytes in the file
    std::vector<std::size_t> m_bytesOf;  // for each of m_byAddress, its section's in m_byOffset
    std::vector<Range> m_newByOffset;
};

// Writes each predictable field's predicted value over it in bytes, a copy
// of the original's, on the engine's threads. progress is told the fields
// done so far, from the calling thread; it may throw to stop.
void WritePredictions(const std::vector<AddressField>& fields, const CPredictor& predictor, std::uint8_t* bytes,
                      const std::function<void()>& progress = {});

// What a field is predicted to hold, with every correction; ok is false
// where it is left as it is.
struct PredictedValue {
    std::uint64_t value = 0;
    bool ok = false;
};

// Writes the values that are ok over their fields in bytes.
void WriteValues(const std::vector<AddressField>& fields, const std::vector<PredictedValue>& values,
                 std::uint8_t* bytes);

// The writer's tables for turning the original into the new file: the new
// sections, each section's move, the corrections a majority of fields vote
// for, and the counts of fields predicted right. values, if given, gets
// what each field is predicted to hold with those tables.
ModelTables BuildTables(const ProgramImage& original, const ProgramImage& newImage,
                        const std::vector<AddressField>& fields, const CAlignment& alignment,
                        const CZeroGranules& zeros, const std::uint8_t* originalData, const std::uint8_t* newData,
                        std::size_t newSize, std::vector<PredictedValue>* values = nullptr);

}  // namespace RorEdar::program
