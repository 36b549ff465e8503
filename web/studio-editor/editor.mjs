// The studio's song editor: a CodeMirror 6 view with TOML highlighting, lint
// marks for the compiler's diagnostics, and a small API for the page around it.
// build.sh bundles this file and everything it imports into one ES module.

import { EditorState } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, highlightActiveLine, highlightActiveLineGutter,
  highlightSpecialChars, drawSelection, dropCursor, rectangularSelection,
} from '@codemirror/view';
import {
  StreamLanguage, syntaxHighlighting, bracketMatching, indentOnInput,
} from '@codemirror/language';
import {
  defaultKeymap, history, historyKeymap, indentWithTab, isolateHistory,
} from '@codemirror/commands';
import { searchKeymap, highlightSelectionMatches } from '@codemirror/search';
import { lintGutter, lintKeymap, setDiagnostics as lintDiagnostics } from '@codemirror/lint';
import { classHighlighter } from '@lezer/highlight';
import { toml } from '@codemirror/legacy-modes/mode/toml';

// Colours: a dark desk with warm accents. Tokens carry classHighlighter's
// stable `tok-*` classes, so the page (and the tests) can rely on them.
const palette = {
  background: '#15171c',
  surface: '#1c1f26',
  text: '#d8dce4',
  dim: '#6c7382',
  selection: '#2f3a4f',
  activeLine: '#1d2129',
  cursor: '#ffb454',
  key: '#8cc8ff',
  string: '#b5d98a',
  number: '#ff9e64',
  atom: '#e6b3ff',
  comment: '#737b8c',
  bracket: '#c0c6d2',
  error: '#ff5f6d',
  warning: '#f5c542',
};

const studioTheme = EditorView.theme({
  '&': { height: '100%', color: palette.text, backgroundColor: palette.background, fontSize: '14px' },
  '.cm-scroller': {
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace',
    lineHeight: '1.5',
    overflow: 'auto',
  },
  '&.cm-focused': { outline: '1px solid #343b4a' },
  '.cm-content': { caretColor: palette.cursor },
  '.cm-cursor, .cm-dropCursor': { borderLeftColor: palette.cursor, borderLeftWidth: '2px' },
  '&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection':
    { backgroundColor: palette.selection },
  '.cm-activeLine': { backgroundColor: palette.activeLine },
  '.cm-gutters': { backgroundColor: palette.surface, color: palette.dim, border: 'none', borderRight: '1px solid #262a33' },
  '.cm-activeLineGutter': { backgroundColor: palette.activeLine, color: palette.text },
  '&.cm-focused .cm-matchingBracket': { backgroundColor: '#3a4356', outline: '1px solid #5c6880' },
  '&.cm-focused .cm-nonmatchingBracket': { backgroundColor: '#5a2a30' },
  '.cm-selectionMatch': { backgroundColor: '#2a3342' },
  '.cm-searchMatch': { backgroundColor: '#4a3d1a', outline: '1px solid #8a6d20' },
  '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: '#6b5314' },
  '.cm-panels': { backgroundColor: palette.surface, color: palette.text },
  '.cm-panels.cm-panels-bottom': { borderTop: '1px solid #262a33' },
  '.cm-textfield': { backgroundColor: palette.background, color: palette.text, border: '1px solid #3a3f4b' },
  '.cm-button': { backgroundImage: 'none', backgroundColor: '#2a2e38', color: palette.text, border: '1px solid #3a3f4b' },
  '.cm-tooltip': { backgroundColor: palette.surface, color: palette.text, border: '1px solid #333845' },
  '.cm-diagnostic-error': { borderLeftColor: palette.error },
  '.cm-diagnostic-warning': { borderLeftColor: palette.warning },
  '.tok-propertyName': { color: palette.key },
  '.tok-string': { color: palette.string },
  '.tok-number': { color: palette.number },
  '.tok-atom, .tok-bool': { color: palette.atom },
  '.tok-comment': { color: palette.comment, fontStyle: 'italic' },
  '.tok-punctuation': { color: palette.bracket },
}, { dark: true });

// Characters of a word for a diagnostic's mark: the compiler points at where
// a key or value starts, and underlining the whole of it reads better than a
// single character.
const wordChar = /[\p{L}\p{N}_.+\-]/u;

function clampInt(value, low, high) {
  const n = Number.isFinite(value) ? Math.trunc(value) : low;
  return Math.min(Math.max(n, low), high);
}

// Code-point columns (as the compiler counts characters) <-> UTF-16 offsets
// within one line's text.
function offsetOfColumn(text, column) {
  let offset = 0;
  for (let c = 1; c < column && offset < text.length; c++) {
    offset += text.codePointAt(offset) > 0xffff ? 2 : 1;
  }
  return offset;
}

function columnOfOffset(text, offset) {
  let column = 1;
  for (let i = 0; i < offset; column++) i += text.codePointAt(i) > 0xffff ? 2 : 1;
  return column;
}

function charLength(text, offset) {
  return text.codePointAt(offset) > 0xffff ? 2 : 1;
}

export function createEditor(options) {
  const { parent, doc = '', onChange, onCursor } = options ?? {};
  if (!parent) throw new TypeError('createEditor: options.parent is required');

  const notify = EditorView.updateListener.of((update) => {
    if (update.docChanged && onChange) onChange(update.state.doc.toString());
    if ((update.docChanged || update.selectionSet) && onCursor) onCursor(cursorOf(update.state));
  });

  const view = new EditorView({
    parent,
    state: EditorState.create({
      doc: String(doc),
      extensions: [
        lineNumbers(),
        highlightActiveLineGutter(),
        highlightSpecialChars(),
        history(),
        drawSelection(),
        dropCursor(),
        EditorState.allowMultipleSelections.of(true),
        rectangularSelection(),
        indentOnInput(),
        StreamLanguage.define(toml),
        syntaxHighlighting(classHighlighter),
        bracketMatching(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        lintGutter(),
        keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, ...lintKeymap, indentWithTab]),
        studioTheme,
        notify,
      ],
    }),
  });

  function lineAt(state, line) {
    return state.doc.line(clampInt(line, 1, state.doc.lines));
  }

  function cursorOf(state) {
    const offset = state.selection.main.head;
    const line = state.doc.lineAt(offset);
    return { line: line.number, column: columnOfOffset(line.text, offset - line.from), offset };
  }

  // Where a diagnostic's mark goes: its line and column clamped into the
  // document, spanning the word there (or one character, or the whole line
  // when the compiler gave no column).
  function diagnosticRange(state, item) {
    const line = lineAt(state, item.line);
    const text = line.text;
    if (!(item.column >= 1)) {
      const start = text.length - text.trimStart().length;
      const end = text.trimEnd().length;
      return end > start ? [line.from + start, line.from + end] : [line.from, line.from];
    }
    let at = offsetOfColumn(text, Math.trunc(item.column));
    if (at >= text.length) {
      if (text.length === 0) return [line.from, line.from];
      at = text.length - 1;
      if (at > 0 && /[\udc00-\udfff]/.test(text[at]) && /[\ud800-\udbff]/.test(text[at - 1])) at--;
    }
    let end = at + charLength(text, at);
    if (wordChar.test(String.fromCodePoint(text.codePointAt(at)))) {
      while (end < text.length && wordChar.test(String.fromCodePoint(text.codePointAt(end)))) {
        end += charLength(text, end);
      }
    }
    return [line.from + at, line.from + end];
  }

  return {
    view,

    getText() {
      return view.state.doc.toString();
    },

    // Replaces the whole text as one undoable change. Only the part between
    // the common start and end is rewritten, so the cursor and the lint
    // marks outside it stay where they were.
    setText(text) {
      const next = String(text);
      const current = view.state.doc.toString();
      if (next === current) return;
      const limit = Math.min(next.length, current.length);
      let start = 0;
      while (start < limit && next.charCodeAt(start) === current.charCodeAt(start)) start++;
      // Never split a surrogate pair between the kept and the rewritten part.
      if (start > 0 && /[\ud800-\udbff]/.test(current[start - 1])) start--;
      let end = 0;
      while (end < limit - start
             && next.charCodeAt(next.length - 1 - end) === current.charCodeAt(current.length - 1 - end)) end++;
      if (end > 0 && /[\udc00-\udfff]/.test(current[current.length - end])) end--;
      view.dispatch({
        changes: { from: start, to: current.length - end, insert: next.slice(start, next.length - end) },
        annotations: isolateHistory.of('full'),
      });
    },

    setDiagnostics(list) {
      const state = view.state;
      const diagnostics = [];
      for (const item of Array.isArray(list) ? list : []) {
        if (!item) continue;
        const [from, to] = diagnosticRange(state, item);
        diagnostics.push({
          from,
          to,
          severity: item.severity === 'warning' ? 'warning' : 'error',
          message: String(item.message ?? ''),
        });
      }
      diagnostics.sort((a, b) => a.from - b.from || a.to - b.to);
      view.dispatch(lintDiagnostics(state, diagnostics));
    },

    // One undoable change of the offsets [from, to); out-of-range offsets are
    // clamped and reversed ones swapped.
    replaceRange(from, to, text) {
      const length = view.state.doc.length;
      let a = clampInt(from, 0, length);
      let b = clampInt(to, 0, length);
      if (a > b) [a, b] = [b, a];
      view.dispatch({
        changes: { from: a, to: b, insert: String(text ?? '') },
        annotations: isolateHistory.of('full'),
        userEvent: 'input.replace',
      });
    },

    cursor() {
      return cursorOf(view.state);
    },

    // Moves the cursor to a line and column (as setDiagnostics counts them,
    // clamped) and brings it into view.
    setCursor(line, column = 1) {
      const target = lineAt(view.state, line);
      const at = target.from + offsetOfColumn(target.text, clampInt(column, 1, Number.MAX_SAFE_INTEGER));
      view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
    },

    lineText(line) {
      return lineAt(view.state, line).text;
    },

    lineStartOffset(line) {
      return lineAt(view.state, line).from;
    },

    focus() {
      view.focus();
    },

    scrollToLine(line) {
      const target = lineAt(view.state, line);
      view.dispatch({ effects: EditorView.scrollIntoView(target.from, { y: 'center' }) });
    },
  };
}
