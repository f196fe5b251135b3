// The fourth intro picture: a pencil drawing of the show's 3D place on paper (see
// pictures.h).
//
// The place is built as the 3D scene builds it, in the scene's units: a ground grid of
// unit cells, the two flared towers (wide foot 0.38, mouth 0.26, 0.84 high) near the
// centre, low slabs and tall posts scattered out to 9 units, and long thin bars close to
// the axis. The drawing projects it through a pinhole camera and paints back to front:
// every visible face is first filled with paper, so that nearer things hide farther ones,
// then hatched by how much light it turns to, then outlined. The blocks here are our own
// scatter, not the show's random field: the drawing is a plan of the place, not a frame
// of the show.
#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace kiln::art {

namespace {

constexpr int W = PICTURE_WIDTH;
constexpr int H = PICTURE_HEIGHT;

struct V3 {
  float x, y, z;
};
V3 sub(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V3 normalized(V3 a) {
  float l = std::sqrt(dot(a, a));
  return V3{a.x / l, a.y / l, a.z / l};
}

struct Camera {
  V3 eye, right, up, forward;
  float focal;  // pixels per unit at distance 1
};

Camera look_at(V3 eye, V3 target, float fov_y_degrees) {
  Camera c;
  c.eye = eye;
  c.forward = normalized(sub(target, eye));
  c.right = normalized(cross(c.forward, V3{0, 1, 0}));
  c.up = cross(c.right, c.forward);
  c.focal = 0.5f * H / std::tan(fov_y_degrees * 0.5f * 3.14159265f / 180.0f);
  return c;
}

constexpr float NEAR = 0.05f;

V3 to_camera(const Camera& c, V3 p) {
  V3 d = sub(p, c.eye);
  return V3{dot(d, c.right), dot(d, c.up), dot(d, c.forward)};
}

Vec2 project(const Camera& c, V3 q) {
  return Vec2{0.5f * W + q.x / q.z * c.focal, 0.5f * H - q.y / q.z * c.focal};
}

// Clips a camera-space segment to the near plane; false if nothing is left.
bool clip_near(V3& a, V3& b) {
  if (a.z < NEAR && b.z < NEAR) return false;
  if (a.z < NEAR || b.z < NEAR) {
    float t = (NEAR - a.z) / (b.z - a.z);
    V3 p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, NEAR};
    if (a.z < NEAR) a = p; else b = p;
  }
  return true;
}

const Rgb PAPER{0.93f, 0.915f, 0.87f};
const Rgb GRAPHITE{0.2f, 0.2f, 0.23f};
const V3 LIGHT = normalized(V3{1, 1, -1});

// A face: its outline on the screen and how strongly it is hatched (0 none, 1 darkest),
// with the direction of its strokes.
struct Face {
  std::vector<Vec2> outline;
  float shade;
  float angle;
  float line = 1.0f;       // outline weight relative to the object's
  std::vector<int> edges;  // which outline edges to draw (edge i runs from point i); all if empty
};

// Pencil hatching at (x, y): strokes along angle spaced a few pixels apart, broken up by
// the paper's tooth; a second, crossing layer for the darkest shades.
float hatch(float x, float y, float shade, float angle) {
  if (shade <= 0.02f) return 0.0f;
  float spacing = 7.0f - 3.5f * shade;
  auto layer = [&](float a, std::uint32_t seed) {
    float u = x * std::cos(a) + y * std::sin(a);
    float v = -x * std::sin(a) + y * std::cos(a);
    float f = u / spacing;
    float d = std::fabs(f - std::floor(f) - 0.5f) * spacing;  // distance to the stroke centre
    float line = 1.0f - smoothstep(0.35f, 1.2f, d);
    float tooth = 0.55f + 0.45f * value_noise(u * 0.6f, v * 0.08f, seed);
    return line * tooth;
  };
  float ink = layer(angle, 5) * std::min(1.0f, shade * 1.6f);
  if (shade > 0.55f) ink = std::max(ink, layer(angle + 1.1f, 7) * (shade - 0.55f) * 2.2f);
  return clamp01(ink);
}

// Paints one face: paper first to hide what lies behind, then the hatching, then the
// outline in firm pencil.
void draw_face(Image& img, const Face& f, float outline_weight) {
  float x0 = W, y0 = H, x1 = 0, y1 = 0;
  for (const Vec2& p : f.outline) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  int ix0 = std::max(0, static_cast<int>(x0) - 2), iy0 = std::max(0, static_cast<int>(y0) - 2);
  int ix1 = std::min(W - 1, static_cast<int>(x1) + 2), iy1 = std::min(H - 1, static_cast<int>(y1) + 2);
  if (ix1 < ix0 || iy1 < iy0) return;
  // Coverage in a mask the size of the face's box, to keep each face cheap.
  Mask m = make_mask(ix1 - ix0 + 1, iy1 - iy0 + 1);
  std::vector<Vec2> local;
  for (const Vec2& p : f.outline) local.push_back(Vec2{p.x - ix0, p.y - iy0});
  fill_polygon(m, local);
  Mask edges = make_mask(m.width, m.height);
  for (std::size_t i = 0; i < local.size(); ++i) {
    if (!f.edges.empty() && std::find(f.edges.begin(), f.edges.end(), static_cast<int>(i)) == f.edges.end())
      continue;
    stroke_line(edges, local[i], local[(i + 1) % local.size()], 1.1f * outline_weight, 0.85f);
  }
  for (int y = 0; y < m.height; ++y) {
    for (int x = 0; x < m.width; ++x) {
      std::size_t li = static_cast<std::size_t>(y) * m.width + x;
      std::size_t gi = static_cast<std::size_t>(y + iy0) * W + (x + ix0);
      float px = static_cast<float>(x + ix0) + 0.5f, py = static_cast<float>(y + iy0) + 0.5f;
      float a = m.a[li];
      if (a > 0.0f) {
        Rgb c = mix(PAPER, GRAPHITE, 0.75f * hatch(px, py, f.shade, f.angle));
        img.px[gi] = mix(img.px[gi], c, a);
      }
      float e = edges.a[li];
      if (e > 0.0f) img.px[gi] = mix(img.px[gi], GRAPHITE, e * 0.9f);
    }
  }
}

// A light freehand line for the ground grid and the sheet's border.
void pencil_line(Image& img, Vec2 a, Vec2 b, float width, float opacity) {
  // Drawn through a mask the size of the line's box.
  int x0 = std::max(0, static_cast<int>(std::min(a.x, b.x) - width) - 2);
  int y0 = std::max(0, static_cast<int>(std::min(a.y, b.y) - width) - 2);
  int x1 = std::min(W - 1, static_cast<int>(std::max(a.x, b.x) + width) + 2);
  int y1 = std::min(H - 1, static_cast<int>(std::max(a.y, b.y) + width) + 2);
  if (x1 < x0 || y1 < y0) return;
  Mask m = make_mask(x1 - x0 + 1, y1 - y0 + 1);
  stroke_line(m, Vec2{a.x - x0, a.y - y0}, Vec2{b.x - x0, b.y - y0}, width, opacity);
  for (int y = 0; y < m.height; ++y)
    for (int x = 0; x < m.width; ++x) {
      float c = m.a[static_cast<std::size_t>(y) * m.width + x];
      if (c <= 0.0f) continue;
      Rgb& p = img.px[static_cast<std::size_t>(y + y0) * W + (x + x0)];
      p = mix(p, GRAPHITE, c);
    }
}

struct Box {
  V3 centre, half;
};

// The scatter of blocks: slabs and posts out to 9 units, bars near the centre, none
// inside the towers.
std::vector<Box> scatter_blocks() {
  std::vector<Box> boxes;
  const V3 towers[2] = {{0.495f, 0, 0.315f}, {-0.27f, 0, -0.39f}};
  for (int i = 0; boxes.size() < 420 && i < 5000; ++i) {
    float x = (hash01(i, 1, 101) - hash01(i, 2, 101)) * 9.0f;
    float z = (hash01(i, 3, 101) - hash01(i, 4, 101)) * 9.0f;
    bool blocked = false;
    for (const V3& t : towers)
      if ((x - t.x) * (x - t.x) + (z - t.z) * (z - t.z) < 0.6f * 0.6f) blocked = true;
    if (blocked) continue;
    bool post = (i % 2) == 1;
    float b0 = hash01(i, 5, 101), b1 = hash01(i, 6, 101), b2 = hash01(i, 7, 101);
    V3 half = post ? V3{0.04f * (1 + b0), 0.2f * (1 + b1), 0.04f * (1 + b2)}
                   : V3{0.2f * b0 + 0.03f, 0.05f * b1 + 0.01f, 0.2f * b2 + 0.03f};
    if (std::sqrt(x * x + z * z) < 1.2f) half = post ? V3{half.x * 0.1f, half.y * 0.1f, half.z * 4.0f}
                                                     : V3{half.x * 4.0f, half.y * 0.1f, half.z * 0.1f};
    // Only the part above the ground is drawn.
    boxes.push_back(Box{V3{x, half.y * 0.5f, z}, V3{half.x, half.y * 0.5f, half.z}});
  }
  return boxes;
}

void box_faces(const Camera& cam, const Box& b, std::vector<Face>& out) {
  const V3 normals[5] = {{0, 1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const V3& n : normals) {
    V3 centre{b.centre.x + n.x * b.half.x, b.centre.y + n.y * b.half.y, b.centre.z + n.z * b.half.z};
    if (dot(n, sub(cam.eye, centre)) <= 0.0f) continue;
    // Two axes spanning the face.
    V3 u = n.y != 0 ? V3{b.half.x, 0, 0} : (n.x != 0 ? V3{0, 0, b.half.z} : V3{b.half.x, 0, 0});
    V3 v = n.y != 0 ? V3{0, 0, b.half.z} : V3{0, b.half.y, 0};
    V3 corners[4] = {{centre.x - u.x - v.x, centre.y - u.y - v.y, centre.z - u.z - v.z},
                     {centre.x + u.x - v.x, centre.y + u.y - v.y, centre.z + u.z - v.z},
                     {centre.x + u.x + v.x, centre.y + u.y + v.y, centre.z + u.z + v.z},
                     {centre.x - u.x + v.x, centre.y - u.y + v.y, centre.z - u.z + v.z}};
    Face f;
    bool visible = true;
    for (const V3& c : corners) {
      V3 q = to_camera(cam, c);
      if (q.z < NEAR) visible = false;
      f.outline.push_back(project(cam, q));
    }
    if (!visible) continue;
    float light = dot(n, LIGHT);
    f.shade = light > 0.0f ? 0.45f - 0.4f * light : 0.8f;
    if (n.y != 0) f.shade = 0.1f;
    f.angle = n.y != 0 ? 0.35f : (n.x != 0 ? 1.2f : 2.0f);
    out.push_back(std::move(f));
  }
}

// A tower as 32 flat panels between its foot and its mouth, plus its dark open mouth.
void tower_faces(const Camera& cam, V3 base, std::vector<Face>& out) {
  const int n = 32;
  const float r0 = 0.384f, r1 = 0.26f, y0 = 0.0f, y1 = 0.84f;
  auto ring = [&](float r, float y, int k) {
    float a = 2.0f * 3.14159265f * static_cast<float>(k) / n;
    return V3{base.x + r * std::sin(a), y, base.z + r * std::cos(a)};
  };
  // The mouth first: the inside seen from above, dark.
  Face mouth;
  for (int k = 0; k < n; ++k) mouth.outline.push_back(project(cam, to_camera(cam, ring(r1, y1, k))));
  mouth.shade = 0.95f;
  mouth.angle = 0.35f;
  out.push_back(mouth);
  // Panels in order of distance, far first. Only the outline of the whole tower is drawn:
  // the foot and the rim along every panel, the sides where the visible panels end.
  auto normal_of = [&](int k) {
    float ang = 2.0f * 3.14159265f * (static_cast<float>(k) + 0.5f) / n;
    return normalized(V3{std::sin(ang), (r0 - r1) / (y1 - y0), std::cos(ang)});
  };
  auto facing = [&](int k) {
    k = (k + n) % n;
    V3 a = ring(r0, y0, k), c = ring(r1, y1, k + 1);
    V3 mid{(a.x + c.x) * 0.5f, (a.y + c.y) * 0.5f, (a.z + c.z) * 0.5f};
    return dot(normal_of(k), sub(cam.eye, mid)) > 0.0f;
  };
  std::vector<std::pair<float, Face>> panels;
  for (int k = 0; k < n; ++k) {
    if (!facing(k)) continue;
    V3 a = ring(r0, y0, k), b = ring(r0, y0, k + 1), c = ring(r1, y1, k + 1), d = ring(r1, y1, k);
    V3 mid{(a.x + c.x) * 0.5f, (a.y + c.y) * 0.5f, (a.z + c.z) * 0.5f};
    float ang = 2.0f * 3.14159265f * (static_cast<float>(k) + 0.5f) / n;
    V3 normal = normal_of(k);
    Face f;
    for (const V3& p : {a, b, c, d}) f.outline.push_back(project(cam, to_camera(cam, p)));
    float light = dot(normal, LIGHT);
    f.shade = light > 0.0f ? 0.4f - 0.35f * light : 0.45f + 0.3f * std::min(1.0f, -light * 2.0f);
    f.angle = 1.5708f + 0.25f * std::sin(ang);
    f.edges = {0, 2};
    if (!facing(k + 1)) f.edges.push_back(1);
    if (!facing(k - 1)) f.edges.push_back(3);
    V3 d3 = sub(mid, cam.eye);
    panels.emplace_back(-dot(d3, d3), std::move(f));
  }
  std::sort(panels.begin(), panels.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  for (auto& p : panels) out.push_back(std::move(p.second));
}

}  // namespace

Image paint_intro4() {
  Image img = make_image(W, H, PAPER);
  // Paper: fibres, a little uneven tone, darker toward the corners.
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      float fx = static_cast<float>(x), fy = static_cast<float>(y);
      float tone = 0.03f * (fbm(fx / 180.0f, fy / 180.0f, 111, 4) - 0.5f) +
                   0.025f * (value_noise(fx / 1.5f, fy / 14.0f, 113) - 0.5f);
      float dx = (fx - 0.5f * W) / (0.5f * W), dy = (fy - 0.5f * H) / (0.5f * H);
      float corner = 0.06f * smoothstep(0.6f, 1.4f, dx * dx + dy * dy);
      Rgb& p = img.px[static_cast<std::size_t>(y) * W + x];
      p = Rgb{p.r + tone - corner, p.g + tone - corner, p.b + tone - corner * 1.3f};
    }
  }

  Camera cam = look_at(V3{-1.7f, 1.2f, 2.7f}, V3{0.1f, 0.3f, -0.1f}, 42.0f);

  // The ground grid: unit cells out to 9, fainter with distance.
  for (int i = -9; i <= 9; ++i) {
    const V3 ends[2][2] = {{{static_cast<float>(i), 0, -9}, {static_cast<float>(i), 0, 9}},
                           {{-9, 0, static_cast<float>(i)}, {9, 0, static_cast<float>(i)}}};
    for (const auto& e : ends) {
      // Drawn in short pieces so that each fades with its own distance.
      for (int s = 0; s < 36; ++s) {
        float t0 = static_cast<float>(s) / 36.0f, t1 = static_cast<float>(s + 1) / 36.0f;
        V3 p{e[0].x + (e[1].x - e[0].x) * t0, 0, e[0].z + (e[1].z - e[0].z) * t0};
        V3 q{e[0].x + (e[1].x - e[0].x) * t1, 0, e[0].z + (e[1].z - e[0].z) * t1};
        V3 a = to_camera(cam, p), b = to_camera(cam, q);
        if (!clip_near(a, b)) continue;
        float dist = 0.5f * (a.z + b.z);
        float fade = std::min(1.0f, 2.2f / std::max(dist, 0.1f));
        pencil_line(img, project(cam, a), project(cam, b), 0.5f + 0.7f * fade, 0.15f + 0.45f * fade);
      }
    }
  }

  // Everything solid, back to front.
  struct Thing {
    float distance;
    std::vector<Face> faces;
  };
  std::vector<Thing> things;
  for (const Box& b : scatter_blocks()) {
    Thing t;
    V3 d = sub(b.centre, cam.eye);
    t.distance = dot(d, d);
    box_faces(cam, b, t.faces);
    if (!t.faces.empty()) things.push_back(std::move(t));
  }
  for (V3 base : {V3{0.495f, 0, 0.315f}, V3{-0.27f, 0, -0.39f}}) {
    Thing t;
    V3 d = sub(V3{base.x, 0.4f, base.z}, cam.eye);
    t.distance = dot(d, d);
    tower_faces(cam, base, t.faces);
    things.push_back(std::move(t));
  }
  std::stable_sort(things.begin(), things.end(), [](const Thing& a, const Thing& b) { return a.distance > b.distance; });
  for (const Thing& t : things) {
    float weight = std::clamp(3.0f / std::sqrt(t.distance), 0.6f, 1.6f);
    for (const Face& f : t.faces) draw_face(img, f, weight * f.line);
  }

  // The drawing stops at the sheet's border: clean paper outside it.
  const float m = 26.0f;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      if (fx > m && fx < W - m && fy > m && fy < H - m) continue;
      float tone = 0.03f * (fbm(fx / 180.0f, fy / 180.0f, 111, 4) - 0.5f);
      img.px[static_cast<std::size_t>(y) * W + x] = Rgb{PAPER.r + tone, PAPER.g + tone, PAPER.b + tone};
    }
  // The sheet's border, drawn twice a little apart as a draughtsman does.
  const Vec2 corners[4] = {{m, m}, {W - m, m}, {W - m, H - m}, {m, H - m}};
  for (int k = 0; k < 4; ++k) {
    pencil_line(img, corners[k], corners[(k + 1) % 4], 1.6f, 0.8f);
    Vec2 a{corners[k].x + (k == 0 || k == 3 ? 6.0f : -6.0f), corners[k].y + (k < 2 ? 6.0f : -6.0f)};
    int n2 = (k + 1) % 4;
    Vec2 b{corners[n2].x + (n2 == 0 || n2 == 3 ? 6.0f : -6.0f), corners[n2].y + (n2 < 2 ? 6.0f : -6.0f)};
    pencil_line(img, a, b, 0.8f, 0.5f);
  }
  return img;
}

}  // namespace kiln::art
