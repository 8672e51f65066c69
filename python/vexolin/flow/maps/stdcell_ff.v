// Flip-flops of the standard-cell style: $_DFF_P_ onto the ASAP7 DFFHQN, whose only output is the
// inverse of what it captured. The inversion goes on the data input, where ABC folds it into the
// logic that drives D, rather than on the output: QN then carries the register's own value, so
// the register's name and initial value stay on the flip-flop's output net.
(* techmap_celltype = "$_DFF_P_" *)
module _vexflow_dffhqn (C, D, Q);
    input C, D;
    output Q;

    wire inverted;
    \$_NOT_ invert (.A(D), .Y(inverted));
    DFFHQNx1_ASAP7_75t_R _TECHMAP_REPLACE_ (.CLK(C), .D(inverted), .QN(Q));
endmodule
