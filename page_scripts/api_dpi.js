// Module `dpi` of the script API: logical and physical sizes and positions, and the wrappers that tag them.
(function () {
  // Two numbers, an object with both fields, or one tagged {"Logical": {...}} / {"Physical": {...}}.
  function fields(type, names, args) {
    if (args.length > 1) return args;
    const value = type in args[0] ? args[0][type] : args[0];
    return [value[names[0]], value[names[1]]];
  }

  class LogicalSize {
    type = 'Logical';
    constructor(...args) {
      [this.width, this.height] = fields('Logical', ['width', 'height'], args);
    }

    toPhysical(scaleFactor) {
      return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
    }

    toJSON() {
      return { width: this.width, height: this.height };
    }
  }

  class PhysicalSize {
    type = 'Physical';
    constructor(...args) {
      [this.width, this.height] = fields('Physical', ['width', 'height'], args);
    }

    toLogical(scaleFactor) {
      return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
    }

    toJSON() {
      return { width: this.width, height: this.height };
    }
  }

  class LogicalPosition {
    type = 'Logical';
    constructor(...args) {
      [this.x, this.y] = fields('Logical', ['x', 'y'], args);
    }

    toPhysical(scaleFactor) {
      return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
    }

    toJSON() {
      return { x: this.x, y: this.y };
    }
  }

  class PhysicalPosition {
    type = 'Physical';
    constructor(...args) {
      [this.x, this.y] = fields('Physical', ['x', 'y'], args);
    }

    toLogical(scaleFactor) {
      return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
    }

    toJSON() {
      return { x: this.x, y: this.y };
    }
  }

  // The host tells the two kinds apart by the tag: {"Logical": {...}} or {"Physical": {...}}.
  class Size {
    constructor(size) {
      this.size = size;
    }

    toLogical(scaleFactor) {
      return this.size.type === 'Logical' ? this.size : this.size.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.size.type === 'Physical' ? this.size : this.size.toPhysical(scaleFactor);
    }

    toJSON() {
      return { [this.size.type]: { width: this.size.width, height: this.size.height } };
    }
  }

  class Position {
    constructor(position) {
      this.position = position;
    }

    toLogical(scaleFactor) {
      return this.position.type === 'Logical' ? this.position : this.position.toLogical(scaleFactor);
    }

    toPhysical(scaleFactor) {
      return this.position.type === 'Physical' ? this.position : this.position.toPhysical(scaleFactor);
    }

    toJSON() {
      return { [this.position.type]: { x: this.position.x, y: this.position.y } };
    }
  }

  window.__VELIX__.dpi = Object.freeze({
    LogicalPosition,
    LogicalSize,
    PhysicalPosition,
    PhysicalSize,
    Position,
    Size,
  });
})
