// ggml's block sizes; see tensor_types.h.
#include "models/tensor_types.h"

#include <array>

namespace karvelo::models {
namespace {

// {elements, bytes} by type number; {0, 0} for the numbers of removed types.
constexpr std::array<TensorBlock, kTensorTypeCount> kBlocks = {{
    {1, 4},    {1, 2},     {32, 18},   {32, 20},   {0, 0},     {0, 0},      // f32 .. removed
    {32, 22},  {32, 24},   {32, 34},   {32, 36},                            // q5_0 .. q8_1
    {256, 84}, {256, 110}, {256, 144}, {256, 176}, {256, 210}, {256, 292},  // q2_K .. q8_K
    {256, 66}, {256, 74},  {256, 98},  {256, 50},  {32, 18},   {256, 110},  // iq2_xxs .. iq3_s
    {256, 82}, {256, 136},                                                  // iq2_s, iq4_xs
    {1, 1},    {1, 2},     {1, 4},     {1, 8},     {1, 8},                  // i8 .. f64
    {256, 56}, {1, 2},                                                      // iq1_m, bf16
    {0, 0},    {0, 0},     {0, 0},                                          // removed
    {256, 54}, {256, 66},                                                   // tq1_0, tq2_0
    {0, 0},    {0, 0},     {0, 0},                                          // removed
    {32, 17},  {64, 36},   {128, 18},  {64, 18},                            // mxfp4 .. q2_0
}};

}  // namespace

std::optional<TensorBlock> tensor_block(std::uint32_t type) {
  if (type >= kBlocks.size() || kBlocks[type].elements == 0) return std::nullopt;
  return kBlocks[type];
}

}  // namespace karvelo::models
