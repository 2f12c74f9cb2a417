{
  "format": "zandrel-vocrest-scale",
  "version": 1,
  "name": "Major",
  "category": "User",
  "comment": "",
  "relevant": {
    "tonic": true,
    "mode": true,
    "tuning": true,
    "pitch": false,
    "stretch": true
  },
  "reference_pitch": 442.0,
  "scale": {
    "name": "Major",
    "tonic": 14,
    "tonic_offset_cents": 0.0,
    "period_cents": 1200.0,
    "steps": [
      {
        "cents": 0.0,
        "kind": "primary",
        "name": "I"
      },
      {
        "cents": 200.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 400.0,
        "kind": "secondary",
        "name": ""
      }
    ],
    "stretch_cents_per_octave": 0.0,
    "stretch_curve": [],
    "non_cyclic": false
  }
}