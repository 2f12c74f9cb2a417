{
  "format": "zandrel-vocrest-scale",
  "version": 1,
  "name": " D major ",
  "category": "Modes",
  "comment": "tab\there",
  "relevant": {
    "tonic": false,
    "mode": true,
    "tuning": true,
    "pitch": false,
    "stretch": true
  },
  "reference_pitch": 442.0,
  "scale": {
    "name": " D major ",
    "tonic": 2,
    "tonic_offset_cents": 0.0,
    "period_cents": 1200.0,
    "steps": [
      {
        "cents": 0.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 200.0,
        "kind": "primary",
        "name": "re"
      },
      {
        "cents": 400.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 500.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 700.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 900.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 1100.0,
        "kind": "non_scale",
        "name": ""
      }
    ],
    "stretch_cents_per_octave": 1.5,
    "non_cyclic": false
  }
}