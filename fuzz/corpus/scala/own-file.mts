{
  "format": "zandrel-vocrest-scale",
  "version": 1,
  "name": "Mine",
  "category": "User",
  "comment": "c",
  "relevant": {
    "tonic": true,
    "mode": true,
    "tuning": true,
    "pitch": false,
    "stretch": true
  },
  "reference_pitch": 440.0,
  "scale": {
    "name": "Mine",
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
        "cents": 100.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 200.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 300.0,
        "kind": "primary",
        "name": ""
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
        "cents": 600.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 700.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 800.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 900.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 1000.0,
        "kind": "primary",
        "name": ""
      },
      {
        "cents": 1100.0,
        "kind": "primary",
        "name": ""
      }
    ],
    "stretch_cents_per_octave": 0.0,
    "non_cyclic": false
  }
}