// Rewriting the idr_pic_id of IDR slices: bit reading and writing over the NAL units'
// payloads (RBSP), and the few fields of the parameter sets and slice headers on the way.
#include "video/h264_idr_ids.h"

#include <cstdint>

namespace kiln {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int NAL_IDR_SLICE = 5, NAL_SPS = 7, NAL_PPS = 8;

// A NAL unit inside an Annex B stream: where its first byte (the header) is, and its size.
struct NalUnit {
  std::size_t at = 0, size = 0;
};

// The NAL units of an Annex B stream, each without its start code and without the zero
// bytes after it (a NAL unit never ends in one: they belong to the next start code).
std::vector<NalUnit> nal_units(const unsigned char* data, std::size_t size) {
  std::vector<NalUnit> units;
  auto add = [&](std::size_t begin, std::size_t end) {
    while (end > begin && data[end - 1] == 0) end--;
    if (end > begin) units.push_back({begin, end - begin});
  };
  std::size_t i = 0, begin = 0;
  bool inside = false;
  while (i + 3 <= size) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      if (inside) add(begin, i);
      i += 3;
      begin = i;
      inside = true;
    } else {
      i++;
    }
  }
  if (inside) add(begin, size);
  return units;
}

// The payload of a NAL unit after its one-byte header, emulation prevention taken out.
Bytes payload_of(const unsigned char* nal, std::size_t size) {
  Bytes rbsp;
  rbsp.reserve(size);
  int zeros = 0;
  for (std::size_t i = 1; i < size; i++) {
    if (zeros >= 2 && nal[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(nal[i]);
    zeros = nal[i] == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// Appends a payload to out with emulation prevention put back: a 3 after two zero bytes
// that come before a byte of 3 or less, and after a last byte of zero.
void append_escaped(const Bytes& rbsp, Bytes* out) {
  int zeros = 0;
  for (unsigned char byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out->push_back(3);
      zeros = 0;
    }
    out->push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  if (!rbsp.empty() && rbsp.back() == 0) out->push_back(3);
}

// Reads bits, exp-Golomb codes among them, from a payload; reading past its end sets
// overrun and gives zeros.
struct BitReader {
  const Bytes& bytes;
  std::size_t at = 0;  // in bits
  bool overrun = false;

  unsigned bit() {
    if (at >= bytes.size() * 8) {
      overrun = true;
      return 0;
    }
    unsigned b = (bytes[at / 8] >> (7 - at % 8)) & 1;
    at++;
    return b;
  }
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; i++) value = value << 1 | bit();
    return value;
  }
  std::uint32_t ue() {
    int zeros = 0;
    while (bit() == 0) {
      if (overrun || ++zeros > 31) return overrun = true, 0;
    }
    return (std::uint32_t{1} << zeros) - 1 + bits(zeros);
  }
  std::int32_t se() {
    std::uint32_t code = ue();
    return code & 1 ? static_cast<std::int32_t>((code + 1) / 2)
                    : -static_cast<std::int32_t>(code / 2);
  }
};

struct BitWriter {
  Bytes bytes;
  int free_bits = 0;  // unused bits in the last byte

  void bit(unsigned b) {
    if (free_bits == 0) {
      bytes.push_back(0);
      free_bits = 8;
    }
    free_bits--;
    if (b) bytes.back() |= static_cast<unsigned char>(1 << free_bits);
  }
  void bits(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) bit((value >> i) & 1);
  }
  void ue(std::uint32_t value) {
    int length = 0;
    while ((value + 1) >> (length + 1)) length++;
    bits(0, length);
    bits(value + 1, length + 1);
  }
  // Copies the reader's bits from bit `from` up to bit `to`.
  void copy(const Bytes& source, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at++) bit((source[at / 8] >> (7 - at % 8)) & 1);
  }
};

// Skips a scaling list of an SPS.
void skip_scaling_list(BitReader* r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size && !r->overrun; j++) {
    if (next != 0) next = (last + r->se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

bool read_sps(const Bytes& rbsp, SliceSyntax* s) {
  BitReader r{rbsp};
  s->profile_idc = static_cast<int>(r.bits(8));
  r.bits(8);  // constraint flags
  s->level_idc = static_cast<int>(r.bits(8));
  r.ue();  // seq_parameter_set_id
  static const int with_chroma_format[] = {100, 110, 122, 244, 44,  83, 86,
                                           118, 128, 138, 139, 134, 135};
  bool chroma_format_given = false;
  for (int p : with_chroma_format) chroma_format_given |= s->profile_idc == p;
  if (chroma_format_given) {
    std::uint32_t chroma_format = r.ue();
    if (chroma_format == 3) s->separate_colour_planes = r.bit();
    r.ue();  // bit depths
    r.ue();
    r.bit();  // qpprime_y_zero_transform_bypass_flag
    if (r.bit()) {
      for (int i = 0; i < (chroma_format != 3 ? 8 : 12); i++)
        if (r.bit()) skip_scaling_list(&r, i < 6 ? 16 : 64);
    }
  }
  s->frame_num_bits = static_cast<int>(r.ue()) + 4;
  s->poc_type = static_cast<int>(r.ue());
  if (s->poc_type == 0) {
    s->poc_lsb_bits = static_cast<int>(r.ue()) + 4;
  } else if (s->poc_type == 1) {
    s->delta_poc_always_zero = r.bit();
    r.se();
    r.se();
    std::uint32_t cycle = r.ue();
    for (std::uint32_t i = 0; i < cycle && !r.overrun; i++) r.se();
  }
  r.ue();   // max_num_ref_frames
  r.bit();  // gaps_in_frame_num_value_allowed_flag
  r.ue();   // picture size in macroblocks
  r.ue();
  s->frame_mbs_only = r.bit();
  return !r.overrun && s->frame_num_bits <= 16 && s->poc_lsb_bits <= 16 && s->poc_type <= 2;
}

// False when the PPS cannot be read, or uses slice groups (which x264 never does).
bool read_pps(const Bytes& rbsp, SliceSyntax* s) {
  BitReader r{rbsp};
  s->pps_id = static_cast<int>(r.ue());
  r.ue();  // seq_parameter_set_id
  s->cabac = r.bit();
  s->bottom_field_poc_present = r.bit();
  if (r.ue() != 0) return false;  // slice groups
  r.ue();                         // reference index defaults
  r.ue();
  r.bit();  // weighted prediction
  r.bits(2);
  r.se();  // initial qp, qs and the chroma qp offset
  r.se();
  r.se();
  s->deblocking_control_present = r.bit();
  r.bit();  // constrained_intra_pred_flag
  s->redundant_pic_cnt_present = r.bit();
  return !r.overrun;
}

// The IDR slice with its idr_pic_id XOR-ed with flip, appended to out (escaped, without a
// start code); false when its header cannot be read.
bool flip_slice(const SliceSyntax& s, const unsigned char* nal, std::size_t size, int flip,
                Bytes* out, std::string* error) {
  Bytes rbsp = payload_of(nal, size);
  BitReader r{rbsp};
  r.ue();  // first_mb_in_slice
  std::uint32_t type = r.ue() % 5;
  if (type != 2 && type != 4) return *error = "an IDR slice that is not intra", false;
  if (static_cast<int>(r.ue()) != s.pps_id) return *error = "a slice of another PPS", false;
  if (s.separate_colour_planes) r.bits(2);
  r.bits(s.frame_num_bits);
  bool field = false;
  if (!s.frame_mbs_only && (field = r.bit())) r.bit();
  const std::size_t id_at = r.at;
  const std::uint32_t id = r.ue();
  const std::size_t after_id = r.at;
  if (s.poc_type == 0) {
    r.bits(s.poc_lsb_bits);
    if (s.bottom_field_poc_present && !field) r.se();
  } else if (s.poc_type == 1 && !s.delta_poc_always_zero) {
    r.se();
    if (s.bottom_field_poc_present && !field) r.se();
  }
  if (s.redundant_pic_cnt_present) r.ue();
  r.bits(2);              // no_output_of_prior_pics_flag, long_term_reference_flag
  r.se();                 // slice_qp_delta
  if (type == 4) r.se();  // slice_qs_delta
  if (s.deblocking_control_present && r.ue() != 1) {
    r.se();
    r.se();
  }
  const std::size_t header_end = r.at;
  // The slice data runs up to the stop bit: the last bit set (CABAC's zero words after it).
  std::size_t last = rbsp.size();
  while (last > 0 && rbsp[last - 1] == 0) last--;
  if (r.overrun || last == 0 || id > 65535)
    return *error = "an IDR slice header that ends early", false;
  std::size_t stop = last * 8 - 1;
  while (!((rbsp[stop / 8] >> (7 - stop % 8)) & 1)) stop--;

  BitWriter w;
  w.copy(rbsp, 0, id_at);
  w.ue(id ^ static_cast<std::uint32_t>(flip));
  w.copy(rbsp, after_id, header_end);
  if (s.cabac) {
    // Alignment ones, then the data from the byte it started at, to the end as it was.
    while (w.free_bits) w.bit(1);
    std::size_t data = (header_end + 7) / 8;
    w.bytes.insert(w.bytes.end(), rbsp.begin() + static_cast<long>(data), rbsp.end());
  } else {
    w.copy(rbsp, header_end, stop);
    w.bit(1);
    while (w.free_bits) w.bit(0);
  }
  out->push_back(nal[0]);
  append_escaped(w.bytes, out);
  return true;
}

}  // namespace

bool read_slice_syntax(const unsigned char* headers, int size, SliceSyntax* syntax,
                       std::string* error) {
  bool sps = false, pps = false;
  for (const NalUnit& unit : nal_units(headers, static_cast<std::size_t>(size))) {
    const unsigned char* nal = headers + unit.at;
    int type = nal[0] & 0x1f;
    if (type == NAL_SPS && !sps) {
      if (!read_sps(payload_of(nal, unit.size), syntax))
        return *error = "cannot read the encoder's sequence parameter set", false;
      sps = true;
    } else if (type == NAL_PPS && !pps) {
      if (!read_pps(payload_of(nal, unit.size), syntax))
        return *error = "cannot read the encoder's picture parameter set", false;
      pps = true;
    }
  }
  if (!sps || !pps) return *error = "the encoder's headers hold no SPS and PPS", false;
  return true;
}

bool flip_idr_pic_ids(const SliceSyntax& syntax, const std::vector<unsigned char>& packet, int flip,
                      std::vector<unsigned char>* out, std::string* error) {
  out->clear();
  out->reserve(packet.size() + 16);
  // The start codes and the units other than IDR slices are copied as they are.
  std::size_t copied = 0;
  for (const NalUnit& unit : nal_units(packet.data(), packet.size())) {
    const unsigned char* nal = packet.data() + unit.at;
    if ((nal[0] & 0x1f) != NAL_IDR_SLICE) continue;
    out->insert(out->end(), packet.begin() + static_cast<long>(copied),
                packet.begin() + static_cast<long>(unit.at));
    if (!flip_slice(syntax, nal, unit.size, flip, out, error)) {
      *error = "cannot set the IDR picture's id: " + *error;
      return false;
    }
    copied = unit.at + unit.size;
  }
  out->insert(out->end(), packet.begin() + static_cast<long>(copied), packet.end());
  return true;
}

}  // namespace kiln
